// Databases and table definitions: the field-names grammar and its error codes, stored
// descriptions, reopening by shape, table versions and the sticky error code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "keytable.h"
#include "layout.h"

using dbtest::KeyTable;
using dbtest::MakeRow;

namespace {

struct FieldWant {
    const char* name;
    int32_t type;
    int32_t indexed;
    int32_t unique;
};

class IndxTest : public KeyTable {
protected:
    void SetUp() override {
        KeyTable::SetUp();
        ASSERT_EQ(IndxOpenDatabase(&db_, "KeyDatabase", nullptr), 1);
    }

    /* A table of its own kind and format; 1 or 0 as IndxOpenTableInternal says. */
    int32_t define(const char* table, uint32_t kind, const char* format, const char* names,
                   IndxTableO** out) {
        return IndxOpenTableInternal(out, db_, table, table, kind, format, names, 0, INDX_VERSION_ANY);
    }

    void expectFields(IndxTableO* t, const std::vector<FieldWant>& want) {
        ASSERT_EQ(t->fields->count, int32_t(want.size()));
        int32_t i = 0;
        for (ListNodeO* n = t->fields->first; n != nullptr; n = n->next, i++) {
            auto* f = static_cast<IndxFieldO*>(n->item);
            const FieldWant& w = want[size_t(i)];
            EXPECT_STREQ(f->name, w.name);
            EXPECT_EQ(f->tableType, w.type) << w.name;
            EXPECT_EQ(f->indexed, w.indexed) << w.name;
            EXPECT_EQ(f->unique, w.unique) << w.name;
            EXPECT_EQ(DbGet32(static_cast<unsigned char*>(t->indexedFlags.data) + 4 * i),
                      uint32_t(w.indexed));
            EXPECT_EQ(f->root, -1);
            EXPECT_EQ(f->largestKey, dbtest::kLargestKey);
        }
    }
};

TEST_F(IndxTest, TheDaemonsFieldNamesGiveTheirFields) {
    IndxTableO* t = nullptr;
    ASSERT_EQ(define("Objects", 0xcffe0202u, "i;s;o;o;", "Id;index,Name;index;unique,Object,Extension", &t),
              1);
    expectFields(t, {{"Id", 1, 1, 0}, {"Name", 5, 1, 1}, {"Object", 8, 0, 0}, {"Extension", 8, 0, 0}});
    EXPECT_EQ(t->idPlace, 16);
    EXPECT_EQ(t->fixedSize, 16 + 4 + 8 + 8 + 8);
    EXPECT_EQ(t->variableKeys, 1);
    IndxReleaseTable(&t);

    ASSERT_EQ(define("Media", 0xcffe0203u, "s;i;i;i;s;",
                     "Barcode;index;unique;case sensitive,Status,Mid;index,Id;index,Extension", &t),
              1);
    expectFields(t, {{"Barcode", 4, 1, 1},
                     {"Status", 2, 0, 0},
                     {"Mid", 2, 1, 0},
                     {"Id", 1, 1, 0},
                     {"Extension", 5, 0, 0}});
    EXPECT_EQ(t->idPlace, 32);
    IndxReleaseTable(&t);

    ASSERT_EQ(
        define("Flags", 0xcffe0204u, "i;b;I;u;d;", " id ; INDEX ,Flag;index,Big;Ind,Uid;i;u,Data;index", &t),
        1);
    /* booleans and data blocks are never indexed; "id" is the Id field */
    expectFields(
        t, {{"id", 1, 1, 0}, {"Flag", 10, 0, 0}, {"Big", 3, 1, 0}, {"Uid", 9, 1, 1}, {"Data", 7, 0, 0}});
    IndxReleaseTable(&t);
}

TEST_F(IndxTest, BadDefinitionsFailWithTheirErrorCodes) {
    struct Case {
        const char* format;
        const char* names;
        int32_t error; /* 0: fails without setting the code */
    } cases[] = {
        {"i;s;", "Id;idx,Name", INDX_ERROR_UNKNOWN_ATTRIBUTE},
        {"i;s;", "Id;;index,Name", INDX_ERROR_EMPTY_ATTRIBUTE},
        {"i;s;", "Id;index;,Name", INDX_ERROR_EMPTY_ATTRIBUTE},
        {"i;s;s;", "Id,,Name", INDX_ERROR_NULL_FIELD_NAME},
        {"i;s;", " \t,Name", INDX_ERROR_NULL_FIELD_NAME},
        {"i;p;", "Id,Pointer", INDX_ERROR_FIELD_TYPE},
        {"i;v;", "Id,View", INDX_ERROR_FIELD_TYPE},
        {"s;i;", "Id,Number", INDX_ERROR_FIELD_TYPE},
        {"i;s;", "Id,ID", INDX_ERROR_DUPLICATE_FIELD},
        {"", "Id", INDX_ERROR_FORMAT_LENGTH},
        {"i;", "", INDX_ERROR_FIELDS_LENGTH},
        {"i;s;", "Id", 0},
        {"i;s;", "Id,Name,Extra", 0},
        {"i;s;", "Id,Name,", 0},
        {"i;s;", "Number,Name", 0},
    };
    uint32_t kind = 0xcffe0300u;
    for (const Case& c : cases) {
        IndxSetError(99);
        IndxTableO* t = nullptr;
        std::string name = "Bad" + std::to_string(kind & 0xff);
        EXPECT_EQ(define(name.c_str(), kind++, c.format, c.names, &t), 0) << c.format << " " << c.names;
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(IndxError(), c.error == 0 ? 99 : c.error) << c.format << " " << c.names;
        EXPECT_EQ(db_->tables->count, 0);
    }
}

TEST_F(IndxTest, TheErrorCodeStaysAfterLaterSuccesses) {
    IndxTableO* t = nullptr;
    EXPECT_EQ(define("E", 0xcffe0205u, "i;s;", "Id;nope,Name", &t), 0);
    EXPECT_EQ(IndxError(), INDX_ERROR_UNKNOWN_ATTRIBUTE);
    ASSERT_EQ(define("E", 0xcffe0205u, "i;s;", "Id,Name", &t), 1);
    int32_t number = 0;
    EXPECT_EQ(IndxGetFieldNumber(&number, t, "name"), 1);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(IndxError(), INDX_ERROR_UNKNOWN_ATTRIBUTE);
    IndxFieldO* f = nullptr;
    EXPECT_EQ(IndxGetField(&f, t, "Missing"), 0);
    EXPECT_EQ(IndxError(), INDX_ERROR_NO_FIELD);
    int32_t type = 0;
    EXPECT_EQ(IndxGetFieldTypeByNumber(&type, t, 2), 1);
    EXPECT_EQ(type, INDX_TYPE_STRING_NC);
    EXPECT_EQ(IndxGetFieldTypeByNumber(&type, t, 3), 0);
    EXPECT_EQ(IndxGetFieldNumber(nullptr, t, "Id"), 0);
    EXPECT_TRUE(hvtest::Traced("NULL plNumber"));
    EXPECT_EQ(IndxGetFieldNumber(&number, t, ""), 0);
    EXPECT_TRUE(hvtest::Traced("Empty field name"));
    IndxReleaseTable(&t);
}

TEST_F(IndxTest, ReopeningChecksTheShapeAndKeepsTheDescription) {
    IndxTableO* t = nullptr;
    ASSERT_TRUE(open("Id,Num;index,Big;index,Name;index;unique,Uid;index"));
    for (int32_t id = 1; id <= 50; id++)
        ASSERT_TRUE(addKeys(MakeRow(id, id * 3, "name" + std::to_string(id), id)));
    table_->highestId = 50;
    table_->modified = 1;
    ASSERT_EQ(IndxUpdateTable(table_), 1);
    int32_t root = field("Name")->root;
    reopen();
    EXPECT_EQ(table_->highestId, 50);
    EXPECT_EQ(field("Name")->root, root);
    EXPECT_EQ(field("Name")->unique, 1);
    EXPECT_EQ(checkAll(50), "");
    /* the index file starts with the block file's magic and block size */
    hvtest::RunResult r = hvtest::RunProgram(
        "/usr/bin/python3",
        {"-c",
         "import struct,sys; print('%x %d' % struct.unpack_from('<Ii', open(sys.argv[1],'rb').read(), 0))",
         indexFile()});
    EXPECT_EQ(r.out, "c9251dd9 16384\n");

    EXPECT_EQ(IndxOpenTableInternal(&t, db_, "keys", "Keys", dbtest::kKeyKind, "i;i;I;s;u;;", names_.c_str(),
                                    0, INDX_VERSION_ANY),
              1);
    EXPECT_EQ(t, table_);
    IndxReleaseTable(&t);
    EXPECT_EQ(IndxOpenTableInternal(&t, db_, "Keys", "Keys", 0xcffe0206u, dbtest::kKeyFormat, names_.c_str(),
                                    0, INDX_VERSION_ANY),
              0);
    EXPECT_EQ(IndxError(), INDX_ERROR_SHAPE);
    EXPECT_EQ(IndxOpenTableInternal(&t, db_, "Keys", "Keys", dbtest::kKeyKind, "i;i;I;s;", names_.c_str(), 0,
                                    INDX_VERSION_ANY),
              0);
}

TEST_F(IndxTest, AHandleWithATableListLoadsOnlyThoseAndNeverOverwritesTheOthers) {
    ASSERT_TRUE(open("Id,Num;index,Big,Name,Uid"));
    ASSERT_TRUE(addKeys(MakeRow(7, 70)));
    IndxTableO* other = nullptr;
    ASSERT_EQ(define("Other", dbtest::kKeyKind, dbtest::kKeyFormat, "Id,Num,Big,Name,Uid", &other), 1);
    IndxReleaseTable(&other);
    close();
    std::filesystem::copy_file(indexFile("Keys"), indexFile("Keys.new"));

    ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* name = ObjStringNew("OTHER");
    ListPushLastItem(names, &name);
    ASSERT_EQ(IndxOpenDatabase(&db_, "KeyDatabase", names), 1);
    ObjRelease(&names);
    ASSERT_EQ(db_->tables->count, 1);
    EXPECT_STREQ(static_cast<IndxTableO*>(db_->tables->first->item)->name, "Other");
    /* Keys exists on disk: opening it loads it, keys and all */
    ASSERT_TRUE(open("Id,Num;index,Big,Name,Uid"));
    EXPECT_EQ(ids("Num"), (std::vector<int32_t>{7}));
    EXPECT_EQ(db_->tables->count, 2);
    close();

    ASSERT_EQ(IndxOpenDatabase(&db_, "KeyDatabase", nullptr), 1);
    EXPECT_EQ(db_->tables->count, 2); /* "Keys.new" is never a table */
}

TEST_F(IndxTest, VersionsAreCheckedWhenATableIsOpened) {
    IndxTableO* t = nullptr;
    ASSERT_EQ(IndxOpenTableInternal(&t, db_, "V", "V", dbtest::kKeyKind, dbtest::kKeyFormat,
                                    "Id,Num,Big,Name,Uid", 0, 3),
              1);
    IndxReleaseTable(&t);
    close();
    ASSERT_EQ(IndxOpenDatabase(&db_, "KeyDatabase", nullptr), 1);
    int32_t version = 0;
    ASSERT_EQ(IndxGetTableVersion(&version, "V", db_), 1);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(IndxOpenTableInternal(&t, db_, "V", "V", dbtest::kKeyKind, dbtest::kKeyFormat,
                                    "Id,Num,Big,Name,Uid", 0, 4),
              0);
    EXPECT_TRUE(hvtest::Traced("Wrong table version - wanted '4', is '3'"));
    ASSERT_EQ(IndxOpenTableInternal(&t, db_, "V", "V", dbtest::kKeyKind, dbtest::kKeyFormat,
                                    "Id,Num,Big,Name,Uid", 0, INDX_VERSION_ANY),
              1);
    IndxReleaseTable(&t);
    ASSERT_EQ(IndxGetTableVersion(&version, "Nothing", db_), 1);
    EXPECT_EQ(version, INDX_VERSION_NO_TABLE);
    ASSERT_EQ(IndxOpenTableInternal(&t, db_, "W", "W", dbtest::kKeyKind, dbtest::kKeyFormat,
                                    "Id,Num,Big,Name,Uid", 0, INDX_VERSION_NONE),
              1);
    IndxReleaseTable(&t);
    ASSERT_EQ(IndxGetTableVersion(&version, "W", db_), 1);
    EXPECT_EQ(version, INDX_VERSION_NONE);

    struct {
        int32_t version;
        const char* text;
    } texts[] = {{-3, "Does not exist"}, {-2, "None"}, {-1, "Any"}, {7, "7"}};
    for (const auto& c : texts) {
        char* text = IndxTableVersionString(c.version);
        EXPECT_STREQ(text, c.text);
        MemFree(&text);
    }
}

TEST_F(IndxTest, ClosingATableEndsItsCursorsAndTakesItOutOfTheDatabase) {
    ASSERT_TRUE(open("Id,Num;index,Big,Name,Uid"));
    IndxCursorO* cursor = nullptr;
    ASSERT_EQ(IndxGetFieldCursor(&cursor, table_, "Num"), 1);
    EXPECT_EQ(field("Num")->cursors->count, 1);
    IndxTableO* t = table_;
    ObjIncRefCount(t);
    ASSERT_EQ(IndxCloseTable(&t), 1);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(db_->tables->count, 0);
    EXPECT_EQ(table_->indexFile, nullptr);
    /* a cursor left over answers without touching the closed files */
    EXPECT_EQ(IndxFirstKey(cursor), INDX_RESULT_NOTHING);
    IndxReleaseCursor(&cursor);
    EXPECT_EQ(IndxCloseTable(&t), 0);
    EXPECT_EQ(IndxReleaseTable(&t), 0);
}

TEST_F(IndxTest, AnOlderTableDescriptionIsTranslatedWhenLoaded) {
    struct LegacyTable {
        char* name;
        int32_t recordsFile;
        void* indexFile;
        void* database;
        char* format;
        char* fieldNames;
        uint32_t recordKind;
        int32_t highestId;
        int32_t fixedSize;
        int32_t idPlace;
        ObjDataT indexedFlags;
        int32_t variableKeys;
        int32_t modified;
        int32_t keepsSideFiles;
        ListO* fields;
    };
    ASSERT_TRUE(open("Id,Num;index,Big,Name,Uid"));
    LegacyTable* legacy = nullptr;
    ASSERT_EQ(ObjCreateInternal(reinterpret_cast<void**>(&legacy), OBJ_SIZE_UNSPECIFIED, INDX_TABLE_MAGIC,
                                INDX_TABLE_LEGACY_FORMAT, nullptr, MemGetDefaultPoolId()),
              1);
    legacy->name = StrDuplicateIntoPool("Old", MemGetDefaultPoolId());
    legacy->recordsFile = 5;
    legacy->format = StrDuplicateIntoPool(dbtest::kKeyFormat, MemGetDefaultPoolId());
    legacy->fieldNames = StrDuplicateIntoPool(names_.c_str(), MemGetDefaultPoolId());
    legacy->recordKind = dbtest::kKeyKind;
    legacy->highestId = 41;
    legacy->fixedSize = table_->fixedSize;
    legacy->idPlace = table_->idPlace;
    legacy->keepsSideFiles = 1;
    /* the fields of the current table, without their way back to it */
    ListDuplicate(&legacy->fields, table_->fields);
    std::vector<IndxTableO*> saved;
    for (ListNodeO* n = table_->fields->first; n != nullptr; n = n->next) {
        saved.push_back(static_cast<IndxFieldO*>(n->item)->table);
        static_cast<IndxFieldO*>(n->item)->table = nullptr;
    }
    std::vector<unsigned char> stream(size_t(ObjSerializedSize(legacy)) + 16);
    int32_t written = ObjSerializeToMemorySized(legacy, stream.data(), int32_t(stream.size()));
    size_t i = 0;
    for (ListNodeO* n = table_->fields->first; n != nullptr; n = n->next)
        static_cast<IndxFieldO*>(n->item)->table = saved[i++];
    ObjRelease(&legacy);
    ASSERT_GT(written, 0);

    void* rebuilt = nullptr;
    ASSERT_GT(ObjReconstructFromMemorySized(&rebuilt, stream.data(), int32_t(stream.size())), 0);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_STREQ(ObjGetDescriptor(rebuilt), INDX_TABLE_FORMAT);
    auto* t = static_cast<IndxTableO*>(rebuilt);
    EXPECT_STREQ(t->name, "Old");
    EXPECT_EQ(t->recordsFile, nullptr);
    EXPECT_EQ(t->highestId, 41);
    EXPECT_EQ(t->keepsSideFiles, 1);
    ASSERT_NE(t->fields, nullptr);
    EXPECT_EQ(t->fields->count, 5);
    ObjRelease(&rebuilt);
}

} // namespace
