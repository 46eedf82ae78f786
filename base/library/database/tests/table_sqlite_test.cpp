// A media table of 100,000 objects against sqlite3 on the same rows: the index file's head,
// the shape of every tree, 10,000 random look-ups and the ordered walks both ways.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/cursor.h"
#include "database/indexwrappers.h"
#include "dbfixture.h"

using dbtest::DbTest;
using dbtest::Media;
using dbtest::MediaO;

namespace {

constexpr int kRows = 100000;
constexpr int kLookups = 10000;

// One object as both sides store it. The row at index i has the id i + 1 in the table and in
// sqlite.
struct Row {
    std::string barcode;
    int32_t status;
    int32_t mid;
    std::string extension;
};

/* Barcodes mix cases and digits so that byte order, not letter order, decides. */
std::string barcodeFor(std::mt19937& random) {
    // Gives 4 to 12 characters, as random() % 9 runs from 0 to 8. The sizeof counts the closing
    // zero of the alphabet, so one is taken off to keep it out of the barcodes.
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-";
    std::string text;
    size_t length = 4 + random() % 9;
    for (size_t i = 0; i < length; i++)
        text += alphabet[random() % (sizeof alphabet - 1)];
    return text;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'"; // the alphabet holds no quote
}

/* Runs a script through the sqlite3 tool on the database file; its standard output. */
std::string sqlite(const std::string& database, const std::string& script, const std::string& scratch) {
    std::string path = scratch + "/script.sql";
    // The script goes through a file because 100,000 inserts would be far too long for a command
    // line.
    hvtest::WriteFile(path, script);
    hvtest::RunResult r =
        hvtest::RunProgram("/bin/sh", {"-c", "/usr/bin/sqlite3 -batch " + database + " < " + path});
    // A function that returns a value cannot use ASSERT, so a failing tool is noted here and the
    // caller then compares whatever output there was.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

class TableAgainstSqlite : public DbTest {
protected:
    /* Record ids in the key order of a field, one a line. */
    std::string walkLines(const char* field, bool backwards) {
        // Written as sqlite3 prints a one-column result, so a walk and a query can be compared as
        // plain strings.
        std::ostringstream out;
        for (int32_t id : order(field, backwards))
            out << id << "\n";
        return out.str();
    }

    void checkTrees() {
        for (const char* field : {"Barcode", "Mid", "Id"})
            EXPECT_TRUE(treeHolds(field, kRows)) << field;
    }
};

// Returns 1 for each object, which lets the walk go on to the end.
int32_t collectIds(void* object, void* data) {
    static_cast<std::vector<int32_t>*>(data)->push_back(static_cast<MediaO*>(object)->id);
    return 1;
}

// The same rows go into the table and into sqlite, and the same questions are put to both. The
// answers are collected as text in the order of the queries, so each kind of check ends in one
// string comparison.
TEST_F(TableAgainstSqlite, LookUpsAndWalksGiveWhatSqliteGives) {
    dbtest::UnflushedJournal unflushed;
    // The fixed seed makes a failure come back when the same program is run again.
    std::mt19937 random(20261226);
    std::vector<Row> rows;
    std::set<std::string> used;
    while (rows.size() < size_t(kRows)) {
        std::string barcode = barcodeFor(random);
        // A barcode drawn twice is skipped before it becomes a row, since both sides hold it
        // unique and a refused add would use up an id.
        if (!used.insert(barcode).second)
            continue;
        // Mid runs from -1000 to 1000, so 100,000 rows give about 50 for each value and the
        // non-unique index has long runs of equal keys, negative ones among them.
        rows.push_back({barcode, int32_t(random() % 5), int32_t(random() % 2001) - 1000,
                        std::string(random() % 30, char('a' + random() % 26))});
    }
    std::ostringstream load;
    load << "PRAGMA journal_mode=OFF;\nPRAGMA synchronous=OFF;\nBEGIN;\n"
         << "CREATE TABLE media(barcode TEXT UNIQUE, status INTEGER, mid INTEGER, id INTEGER PRIMARY KEY,"
            " extension TEXT);\n";
    for (size_t i = 0; i < rows.size(); i++) {
        const Row& r = rows[i];
        // The id is checked on each add because the insert below writes i + 1 as the id for
        // sqlite.
        ASSERT_EQ(add(r.barcode.c_str(), r.status, r.mid, r.extension.c_str()), int32_t(i + 1));
        load << "INSERT INTO media VALUES(" << quoted(r.barcode) << "," << r.status << "," << r.mid << ","
             << i + 1 << "," << quoted(r.extension) << ");\n";
    }
    load << "CREATE INDEX media_mid ON media(mid, id);\nCOMMIT;\n";
    std::string scratch = home_.path();
    std::string sqliteDb = scratch + "/media.sqlite";
    sqlite(sqliteDb, load.str(), scratch);

    // The index file opens with the block file's magic and block size.
    std::string head = hvtest::ReadFile(dir("Indexes") + "/Media").substr(0, 8);
    EXPECT_EQ(head, std::string("\xd9\x1d\x25\xc9\x00\x40\x00\x00", 8));
    checkTrees();

    // Look-ups: half present, half absent barcodes; Mid values by value alone, with counts.
    std::ostringstream queries, ours;
    for (int i = 0; i < kLookups; i++) {
        if (i % 2 == 0) {
            // With i % 4 == 0 the barcode is taken from a row. Otherwise it ends in "~", which is
            // not in the alphabet, so it cannot be present. The coalesce makes sqlite print 0 for
            // it, which keeps one line for each query.
            std::string barcode =
                i % 4 == 0 ? rows[random() % rows.size()].barcode : barcodeFor(random) + "~";
            queries << "SELECT coalesce((SELECT id FROM media WHERE barcode = " << quoted(barcode)
                    << "), 0);\n";
            MediaO* m = byBarcode(barcode.c_str());
            ours << (m != nullptr ? m->id : 0) << "\n";
            if (m != nullptr)
                ObjRelease(&m);
        } else {
            // The range from -1050 to 1050 is wider than that of the rows, so some values match
            // nothing and must give 0|0 on both sides.
            int32_t mid = int32_t(random() % 2101) - 1050;
            queries << "SELECT coalesce(min(id), 0), count(*) FROM media WHERE mid = " << mid << ";\n";
            ObjIntegerO* value = ObjIntegerNew(mid);
            IndxCursorO* cursor = nullptr;
            ASSERT_EQ(IndxGetFieldCursor(&cursor, table_, "Mid"), 1);
            int32_t first = 0, count = 0;
            // With record id 0 the search goes by the value alone and stops at its first key.
            // Equal values are ordered by id, so that key has to agree with min(id).
            if (IndxFindKey(cursor, 0, value) == INDX_RESULT_FOUND) {
                first = cursor->keyInfo->recordId;
                // The count starts at 1 for the key already found, and each further matching key
                // adds one.
                for (count = 1; IndxNextMatchingKey(cursor) == INDX_RESULT_FOUND;)
                    count++;
            }
            // The bar is what sqlite3 puts between columns by default.
            ours << first << "|" << count << "\n";
            IndxReleaseCursor(&cursor);
            ObjRelease(&value);
        }
    }
    EXPECT_EQ(ours.str(), sqlite(sqliteDb, queries.str(), scratch));

    // Ordered walks, both ways, against ORDER BY.
    struct Walk {
        const char* field;
        const char* orderBy;
    } walks[] = {{"Barcode", "barcode"}, {"Mid", "mid, id"}, {"Id", "id"}};
    for (const Walk& w : walks) {
        std::string up = std::string("SELECT id FROM media ORDER BY ") + w.orderBy + ";\n";
        std::string down = up;
        std::string by = w.orderBy;
        std::string desc;
        // Puts DESC behind each column, as SQL applies it to one column alone: "mid, id" becomes
        // "mid DESC, id DESC". With a single DESC at the end, equal Mid values would be walked
        // backwards and the values themselves forwards.
        for (size_t at = 0, next; at != std::string::npos; at = next) {
            next = by.find(',', at);
            desc += (desc.empty() ? "" : ",") + by.substr(at, next == std::string::npos ? next : next - at) +
                    " DESC";
            if (next != std::string::npos)
                next++;
        }
        down = "SELECT id FROM media ORDER BY " + desc + ";\n";
        EXPECT_EQ(walkLines(w.field, false), sqlite(sqliteDb, up, scratch)) << w.field;
        EXPECT_EQ(walkLines(w.field, true), sqlite(sqliteDb, down, scratch)) << w.field << " backwards";
    }
    std::vector<int32_t> walked;
    EXPECT_EQ(IndxWalkTable(table_, "Barcode", collectIds, &walked), 1);
    EXPECT_EQ(walked, order("Barcode"));

    // The trees are checked once more after the table was closed and opened again, so that what
    // was stored is tested too.
    reopen();
    checkTrees();
    EXPECT_EQ(walkLines("Barcode", false),
              sqlite(sqliteDb, "SELECT id FROM media ORDER BY barcode;\n", scratch));
}

} // namespace
