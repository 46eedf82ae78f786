// The table store in-process: tables made by their first records (directory, transaction
// directory, an empty fileindex.bin, tableinfo.bin and the reports registry entry), found
// again by a new start and by a name in another case, names that are not leaf names or
// stanza keys refused with nothing changed outside tables/ (find judges), items in a new
// table's way removed without following a link out of tables/, the format checks of a
// run, an empty fileindex.bin replaced, and a ready mark for an unknown transaction.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/objserial.h"
#include "coretest.h"
#include "hvtest.h"
#include "rdbtestkit.h"
#include "repdbmanager/rdblocks.h"
#include "repdbmanager/rdbstore.h"

namespace {

using rdbtest::StoreHome;
using rdbtest::StoreRun;

class RdbStore : public hvtest::CoreTest {
protected:
    RdbStore() { checkBlocks_ = false; } // the templates of the kinds stay for the process
};

bool isDir(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* the persistent information of a table as tableinfo.bin holds it */
struct Info {
    bool read = false;
    std::string name;
    std::vector<std::string> fields;
    int32_t indexed = 0, headerSize = 0, nextFile = 0;
};

Info readInfo(const std::string& tableDir) {
    Info out;
    void* object = nullptr;
    if (ObjReconstructFromFile(&object, (tableDir + "/tableinfo.bin").c_str()) != 1 || object == nullptr)
        return out;
    if (ObjCheckType(object, RDB_PERSISTENT_TABLE_INFO_MAGIC)) {
        auto* info = static_cast<RdbPersistentTableInfoO*>(object);
        out.read = true;
        out.name = info->name;
        for (ListNodeO* n = info->fields->first; n != nullptr; n = n->next)
            out.fields.push_back(static_cast<RepFieldO*>(n->item)->name);
        out.indexed = info->indexed;
        out.headerSize = info->headerSize;
        out.nextFile = info->nextFile;
    }
    ObjRelease(&object);
    return out;
}

TEST_F(RdbStore, RecordsForAnUnknownTableCreateItAndANewStartFindsItInAnyCase) {
    StoreHome store;
    ASSERT_TRUE(store.started);
    ASSERT_EQ(StoreRun("Backups", true, {1, 2, 3}), 3);
    const std::string dir = store.Table("Backups");
    EXPECT_TRUE(isDir(dir + "/writetransfiles"));
    EXPECT_EQ(rdbtest::IndexEntries(dir).size(), 1u);
    Info info = readInfo(dir);
    ASSERT_TRUE(info.read);
    EXPECT_EQ(info.name, "Backups");
    EXPECT_EQ(info.fields, (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(info.indexed, 1);
    EXPECT_EQ(info.headerSize, 8);
    EXPECT_EQ(info.nextFile, 1);
    // registered with the reports plug-in: serialised records, indexed by an integer
    EXPECT_EQ(rdbtest::Registered(), (std::vector<std::string>{"Backups Reports DB Manager 11 0"}));

    ASSERT_TRUE(store.Restart());
    RdbTableInfoO* table = nullptr;
    ASSERT_EQ(RDBFindTable(&table, "BACKUPS"), 1);
    EXPECT_STREQ(table->info->name, "Backups");
    ObjRelease(&table);
    // a run under another case goes into the known table, not a second one
    EXPECT_EQ(StoreRun("backups", true, {4}), 1);
    EXPECT_FALSE(exists(store.Table("backups")));
    EXPECT_EQ(rdbtest::IndexEntries(dir)[0].records, 4);
}

TEST_F(RdbStore, NamesThatAreNoLeafNamesOrStanzaKeysAreRefusedAndNothingOutsideChanges) {
    StoreHome store;
    ASSERT_TRUE(store.started);
    store.home.write("outside/keep", "precious");
    auto listing = [&] {
        return hvtest::RunProgram("/bin/sh",
                                  {"-c", "cd '" + store.home.path() +
                                             "' && find . -path ./reports/dbmgr/tables -prune -o -print "
                                             "| grep -v '^./config' | sort"})
            .out;
    };
    const std::string before = listing();
    for (const char* name : {"../x", "a/b", ".", "..", "x]", "[x", "a=b", "a\\b", "a\nb", ""}) {
        int32_t begun = -1;
        EXPECT_EQ(StoreRun(name, true, {1}, &begun), -1) << name;
        EXPECT_EQ(begun, 0) << name;
        EXPECT_EQ(RDBCreateTable(nullptr, name, nullptr, 1), 0) << name;
    }
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(hvtest::RunProgram("/bin/sh", {"-c", "ls -A '" + store.Tables() + "' | wc -l"}).out, "0\n");
    EXPECT_TRUE(rdbtest::Registered().empty());
    EXPECT_EQ(hvtest::ReadFile(store.home.file("outside/keep")), "precious");
}

TEST_F(RdbStore, ItemsInANewTablesWayGoWithoutFollowingLinks) {
    StoreHome store;
    ASSERT_TRUE(store.started);
    // a directory without table information is no table, and makes way for one
    store.home.write("reports/dbmgr/tables/Stale/junk", "x");
    // a link in the way pointing outside: the link goes, its target stays
    store.home.write("outside/keep", "precious");
    ASSERT_EQ(symlink(store.home.file("outside").c_str(), store.Table("Linked").c_str()), 0);
    ASSERT_TRUE(store.Restart());
    EXPECT_EQ(RDBFindTable(nullptr, "Stale"), 0);
    ASSERT_EQ(StoreRun("Stale", false, {1}), 1);
    EXPECT_FALSE(exists(store.Table("Stale/junk")));
    ASSERT_EQ(StoreRun("Linked", false, {1}), 1);
    EXPECT_TRUE(isDir(store.Table("Linked")));
    EXPECT_EQ(hvtest::ReadFile(store.home.file("outside/keep")), "precious");
}

TEST_F(RdbStore, ARunChecksThePrimaryIndexAndWidensTheFormat) {
    StoreHome store;
    ASSERT_TRUE(store.started);
    ASSERT_EQ(StoreRun("Indexed", true, {1}), 1);
    ASSERT_EQ(StoreRun("Plain", false, {1}), 1);
    struct Case {
        const char* table;
        bool indexed;
        const char* idName;
        int32_t begun;
    } cases[] = {
        {"Indexed", false, "ID", 0}, // no primary index for an indexed table
        {"Plain", true, "ID", 0},    // a primary index for a table without one
        {"Indexed", true, "KEY", 0}, // another primary index field
        {"Indexed", true, "id", 1},  // the same field in another case
        {"Plain", false, "ID", 1},
    };
    for (const Case& c : cases) {
        int32_t begun = -1;
        StoreRun(c.table, c.indexed, {2}, &begun, {}, c.idName);
        EXPECT_EQ(begun, c.begun) << c.table << " " << c.indexed << " " << c.idName;
    }
    EXPECT_EQ(readInfo(store.Table("Indexed")).fields, (std::vector<std::string>{"ID", "NAME"}));
    // extra fields widen the format; a later run without them does not shrink it
    int32_t begun = -1;
    StoreRun("Plain", false, {3}, &begun, {"EXTRA"});
    EXPECT_EQ(begun, 1);
    StoreRun("Plain", false, {4}, &begun);
    EXPECT_EQ(readInfo(store.Table("Plain")).fields, (std::vector<std::string>{"ID", "NAME", "EXTRA"}));
}

TEST_F(RdbStore, AnEmptyFileIndexIsReplacedAndAnUnknownTransactionChangesNothing) {
    StoreHome store;
    ASSERT_TRUE(store.started);
    ASSERT_EQ(RDBCreateTable(nullptr, "Empty", nullptr, 5), 1);
    hvtest::WriteFile(store.Table("Empty/fileindex.bin"), "");
    ListO* index = nullptr;
    ASSERT_EQ(RDBReadFileIndex(&index, "Empty"), 1);
    EXPECT_EQ(index->count, 0);
    ObjRelease(&index);
    struct stat st;
    ASSERT_EQ(stat(store.Table("Empty/fileindex.bin").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    // damage is refused, not replaced
    hvtest::WriteFile(store.Table("Empty/fileindex.bin"), "\x07garbage");
    EXPECT_EQ(RDBReadFileIndex(&index, "Empty"), 0);
    EXPECT_EQ(hvtest::ReadFile(store.Table("Empty/fileindex.bin")), "\x07garbage");
    // a well-formed index whose entry names a path is refused too
    {
        RdbTableInfoO* table = nullptr;
        ASSERT_EQ(RDBFindTable(&table, "Empty"), 1);
        ListO* evil = ListNewFromPool(RDB_INDEX_ENTRY_MAGIC, MemGetDefaultPoolId());
        RdbIndexEntryO* entry = nullptr;
        ASSERT_EQ(ObjCreate(&entry, RdbIndexEntryO, RDB_INDEX_ENTRY_MAGIC, RDB_INDEX_ENTRY_FORMAT,
                            MemGetDefaultPoolId()),
                  1);
        entry->name = StrDuplicateIntoPool("../../outside", MemGetDefaultPoolId());
        ListPushLastItem(evil, &entry);
        RDBWriteFileIndex(table, evil);
        ObjRelease(&evil);
        ObjRelease(&table);
        EXPECT_EQ(RDBReadFileIndex(&index, "Empty"), 0);
    }

    RdbTransactionO* transaction = nullptr;
    ASSERT_EQ(RDBGetTransactionFile(&transaction, "Empty"), 1);
    EXPECT_EQ(transaction->id, 0);
    ObjRelease(&transaction);
    const std::string info = hvtest::ReadFile(store.Table("Empty/tableinfo.bin"));
    RdbTransactionO* unknown = nullptr;
    ASSERT_EQ(ObjCreate(&unknown, RdbTransactionO, RDB_TRANSACTION_MAGIC, RDB_TRANSACTION_FORMAT,
                        MemGetDefaultPoolId()),
              1);
    unknown->id = 99;
    EXPECT_EQ(RDBTransactionFileReady(&unknown, "Empty"), 0);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(hvtest::ReadFile(store.Table("Empty/tableinfo.bin")), info);
    RdbTableInfoO* table = nullptr;
    ASSERT_EQ(RDBFindTable(&table, "Empty"), 1);
    EXPECT_EQ(RDBTableHasWork(table), 0);
    ObjRelease(&table);
}

} // namespace
