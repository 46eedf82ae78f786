// The report table registry in reptables.cfg, table extraction, merge (judged by sqlite3 on
// the same rows) and record conversion with derived values (judged by GNU date).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "reports/repfields.h"
#include "reports/reptables.h"
#include "reptest.h"

namespace {

using reptest::Lines;
using reptest::ReportsTest;
using reptest::RunTool;

// Builds a field by hand, without a definition file. nameLength has to agree with name, so both
// are set from the same argument.
RepFieldO* newField(const char* name, int32_t type) {
    RepFieldO* field = nullptr;
    EXPECT_EQ(
        ObjCreate(&field, RepFieldO, REP_FIELD_MAGIC, "s;s;s;s;s;i;i;i;i;i;b;b;o;o;", MemGetDefaultPoolId()),
        1);
    field->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    field->type = type;
    field->characters = 8;
    field->nameLength = int32_t(strlen(name));
    return field;
}

// The order given is the column order, and records made for these fields must list their cells in
// the same order. The pushed fields aren't released here; they go with the list, which the caller
// releases or gives to a table.
ListO* fieldList(std::initializer_list<std::pair<const char*, int32_t>> fields) {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (auto [name, type] : fields) {
        RepFieldO* field = newField(name, type);
        ListPushLastItem(list, &field);
    }
    return list;
}

// Builds the lists of wanted names and of column order as string objects. An empty argument gives
// an empty list, not null, which the extraction test uses as an order that ranks nothing.
ListO* nameList(std::initializer_list<const char*> names) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* name : names) {
        ObjStringO* item = ObjStringNew(name);
        ListPushLastItem(list, &item);
    }
    return list;
}

/* A value cell: a state and, in state Normal, the value. */
struct Cell {
    int32_t state;
    void* value;
};
Cell normal(void* value) {
    return {REP_STATE_NORMAL, value};
}
Cell integer(int32_t v) {
    return normal(ObjIntegerNew(v));
}
Cell text(const char* v) {
    return normal(ObjStringNew(v));
}
// A cell that isn't Normal carries no value object, so readers must look at the state before they
// touch the value.
Cell unknown() {
    return {REP_STATE_UNKNOWN, nullptr};
}

// Cells are matched to fields by position alone; the record holds no names.
RepRecordO* newRecord(const std::vector<Cell>& cells) {
    RepRecordO* record = nullptr;
    EXPECT_EQ(ObjCreate(&record, RepRecordO, REP_RECORD_MAGIC, "o;o;", MemGetDefaultPoolId()), 1);
    record->values = ListNewFromPool(REP_RECORD_FIELD_MAGIC, MemGetDefaultPoolId());
    for (const Cell& cell : cells) {
        RepRecordFieldO* item = nullptr;
        EXPECT_EQ(ObjCreate(&item, RepRecordFieldO, REP_RECORD_FIELD_MAGIC, "i;o;o;", MemGetDefaultPoolId()),
                  1);
        item->state = cell.state;
        // The pointer is handed over, not copied, so a Cell may go into one record only. Using it
        // in two would have both records own the same value object.
        item->value = cell.value;
        ListPushLastItem(record->values, &item);
    }
    return record;
}

RepTableO* newTable(const char* name, ListO* fields) {
    RepTableO* table = nullptr;
    EXPECT_EQ(ObjCreate(&table, RepTableO, REP_TABLE_MAGIC, "s;o;o;o;", MemGetDefaultPoolId()), 1);
    table->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    // The table takes the field list over: releasing the table releases the list too, and callers
    // don't release it themselves.
    table->fields = fields;
    table->records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
    return table;
}

void addRecord(RepTableO* table, const std::vector<Cell>& cells) {
    RepRecordO* record = newRecord(cells);
    ListPushLastItem(table->records, &record);
}

// Casts each item to RepFieldO, so it fits field lists but not the string lists that nameList
// makes.
std::vector<std::string> names(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        out.push_back(static_cast<RepFieldO*>(node->item)->name);
    return out;
}

/* The values of a record as "|"-joined text, Unknown as NULL, other states by name. */
std::string row(const RepRecordO* record, ListO* fields) {
    std::string out;
    // Fields are walked in step with the values because the type, which decides how a value is
    // printed, is kept in the field. The form matches the output of sqlite3 and date, so rows can
    // be compared as plain text.
    ListNodeO* f = fields->first;
    for (ListNodeO* node = record->values->first; node != nullptr;
         node = node->next, f = f != nullptr ? f->next : f) {
        // The separator depends on the position as well as on the text so far. A first cell with
        // empty text followed by 5 therefore gives "|5", and columns can't slide together.
        auto* item = static_cast<RepRecordFieldO*>(node->item);
        if (!out.empty() || node != record->values->first)
            out += "|";
        // If the fields run out, type -1 leads to the integer branch, the same one that prints
        // system times.
        const int32_t type = f != nullptr ? static_cast<RepFieldO*>(f->item)->type : -1;
        // The state is tested before the type because a cell in another state may have a null
        // value. A state with number 3 is printed as "state3".
        if (item->state == REP_STATE_UNKNOWN)
            out += "NULL";
        else if (item->state != REP_STATE_NORMAL)
            out += "state" + std::to_string(item->state);
        else if (type == REP_TYPE_STRING)
            out += ObjGetString(item->value);
        else if (type == REP_TYPE_DATE) {
            auto* d = static_cast<RepDateO*>(item->value);
            char b[16];
            // Year, month and day without separators, as date prints them for %Y%m%d: 3 February
            // 2001 becomes 20010203.
            snprintf(b, sizeof b, "%04d%02d%02d", d->year, d->month, d->day);
            out += b;
        } else if (type == REP_TYPE_TIME) {
            auto* t = static_cast<RepTimeO*>(item->value);
            char b[16];
            snprintf(b, sizeof b, "%02d:%02d:%02d", t->hour, t->minute, t->second);
            out += b;
        } else
            out += std::to_string(ObjGetInteger(item->value));
    }
    return out;
}

std::vector<std::string> rows(RepTableO* table) {
    std::vector<std::string> out;
    for (ListNodeO* node = table->records->first; node != nullptr; node = node->next)
        out.push_back(row(static_cast<RepRecordO*>(node->item), table->fields));
    return out;
}

// A progress callback that counts its calls in the int behind cookie and insists on being passed 0
// each time.
void countCall(void* cookie, int32_t value) {
    EXPECT_EQ(value, 0);
    ++*static_cast<int*>(cookie);
}

class RepTables : public ReportsTest {};

// serialised drives three settings at once: with 1 the table is also indexed and has index type 3,
// with 0 it has neither. machine may be null and is then left unset.
RepTableInfoO* newInfo(const char* name, const char* process, const char* machine, int32_t serialised) {
    RepTableInfoO* info = nullptr;
    EXPECT_EQ(ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, "s;s;s;b;b;i;o;", MemGetDefaultPoolId()),
              1);
    info->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    info->process = StrDuplicateIntoPool(process, MemGetDefaultPoolId());
    info->machine = machine != nullptr ? StrDuplicateIntoPool(machine, MemGetDefaultPoolId()) : nullptr;
    info->serialised = serialised;
    info->indexed = serialised;
    info->indexType = serialised ? 3 : 0;
    return info;
}

TEST_F(RepTables, RegistryIsCreatedReadBackAndRewrittenSafely) {
    ListO* list = nullptr;
    ASSERT_EQ(RepGetTableList(&list), 1); /* no file yet: an empty list */
    EXPECT_EQ(list->count, 0);
    char *process = nullptr, *machine = nullptr;
    // The result tells the cases apart: 0 for an empty list, 1 for a table that was found, and 2,
    // as further down, for a name missing from a list that has entries.
    EXPECT_EQ(RepGetProcessForTable(&process, &machine, "x", list), 0); /* empty list */
    ObjRelease(&list);

    ListO* infos = ListNewFromPool(REP_TABLE_INFO_MAGIC, MemGetDefaultPoolId());
    RepTableInfoO* info = newInfo("BackupTargets", "Reports Producer", "alpha", 0);
    ListPushLastItem(infos, &info);
    info = newInfo("Media", "Reports DB Manager", "beta", 1);
    ListPushLastItem(infos, &info);
    ASSERT_EQ(RepRegisterProcessTables(infos), 1);
    ObjRelease(&infos);
    const std::string file = home_.file("config/reptables.cfg");
    const std::string written = hvtest::ReadFile(file);
    // The stanza name is written in lower case although the table was registered as BackupTargets;
    // lookups further down therefore have to ignore case.
    EXPECT_NE(written.find("[backuptargets]"), std::string::npos) << written;
    EXPECT_NE(written.find("Serialized Records=TRUE"), std::string::npos) << written;
    EXPECT_TRUE(hvtest::Traced("Successfully updated reports tables for process"));

    // Stanzas written by hand: one without "Process" (skipped), one without "Machine".
    hvtest::WriteFile(file, written + "[broken]\nMachine=m\n\n[logs]\nProcess=Log Daemon\nIndexed=true\n\n");
    // An unusual mode is set here so that the check after the second registration can tell whether
    // rewriting the file kept it.
    chmod(file.c_str(), 0640);
    ASSERT_EQ(RepGetTableList(&list), 1);
    // The three are backuptargets, media and logs. The stanza without a process is left out of the
    // list but doesn't make the load fail.
    ASSERT_EQ(list->count, 3);
    EXPECT_TRUE(
        hvtest::Traced("RepGetTablesCB - Warning, encountered bad table 'broken' in stnz file. Ignoring."));
    // process and machine come back as strings the caller owns, so they are freed after each
    // successful lookup.
    ASSERT_EQ(RepGetProcessForTable(&process, &machine, "BACKUPTARGETS", list), 1);
    EXPECT_STREQ(process, "Reports Producer");
    EXPECT_STREQ(machine, "alpha");
    MemFree(&process);
    MemFree(&machine);
    EXPECT_EQ(RepGetProcessForTable(&process, &machine, "nothing", list), 2);
    RepTableInfoO* found = nullptr;
    // The entry found is released separately from the list, so the caller holds a reference of its
    // own.
    ASSERT_EQ(RepFindTableInfo(&found, list, "MEDIA"), 1);
    EXPECT_TRUE(found->serialised);
    EXPECT_TRUE(found->indexed);
    EXPECT_EQ(found->indexType, 3);
    ObjRelease(&found);
    ASSERT_EQ(RepFindTableInfo(&found, list, "Logs"), 1);
    // A stanza without a machine is taken to mean the local one.
    EXPECT_STREQ(found->machine, SysLocalMachineName());
    // The logs stanza sets Indexed alone, which shows that the two flags are read independently
    // although newInfo sets them together.
    EXPECT_TRUE(found->indexed);
    EXPECT_FALSE(found->serialised);
    ObjRelease(&found);
    ObjRelease(&list);

    // Registering again replaces the stanza and keeps the others, the file's mode and no
    // ".new" file behind.
    infos = ListNewFromPool(REP_TABLE_INFO_MAGIC, MemGetDefaultPoolId());
    info = newInfo("backuptargets", "Other Producer", "gamma", 0);
    ListPushLastItem(infos, &info);
    ASSERT_EQ(RepRegisterProcessTables(infos), 1);
    ASSERT_EQ(RepGetTableList(&list), 1);
    // Still three: the name differs from the first registration only in case, so the stanza was
    // replaced and not added beside the old one.
    EXPECT_EQ(list->count, 3);
    ASSERT_EQ(RepGetProcessForTable(&process, &machine, "backuptargets", list), 1);
    EXPECT_STREQ(process, "Other Producer");
    MemFree(&process);
    MemFree(&machine);
    ObjRelease(&list);
    const std::string rewritten = hvtest::ReadFile(file);
    EXPECT_EQ(rewritten.find("Reports Producer"), std::string::npos);
    // Rewriting keeps even the stanza that reading ignores, so a half-finished entry made by hand
    // isn't lost when some process registers its tables.
    EXPECT_NE(rewritten.find("[broken]"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // This stat has to fail: a leftover ".new" file would mean that the rewrite didn't finish its
    // swap.
    EXPECT_NE(stat((file + ".new").c_str(), &st), 0);

    // A registry that exists but cannot be read is neither used nor replaced.
    ASSERT_EQ(unlink(file.c_str()), 0);
    // A directory under the file's name exists but can't be read as a file, and unlike removed
    // read permission this also holds when the tests run as root.
    ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
    EXPECT_EQ(RepRegisterProcessTables(infos), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("Failed to load report tables stnz file '"));
    EXPECT_EQ(RepGetTableList(&list), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("Failed to load registered tables stanza file '"));
    // The directory must still be there. Had the failed load been treated as an empty registry,
    // registering could have written a new file over entries it was unable to read.
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ObjRelease(&infos);
}

TEST_F(RepTables, ExtractionPlacesWantedFieldsByOrderRank) {
    RepTableO* source = newTable(
        "src", fieldList({{"A", REP_TYPE_INTEGER}, {"B", REP_TYPE_STRING}, {"C", REP_TYPE_INTEGER}}));
    // 12000 records pass the 5000 mark twice, at 5000 and 10000, hence two progress calls. Record
    // 7 has an Unknown C and record 8 has C = -8, so these two neighbours show both kinds of cell.
    for (int i = 0; i < 12000; i++)
        addRecord(source, {integer(i), text("b"), i % 7 == 0 ? unknown() : integer(-i)});
    struct Case {
        std::initializer_list<const char*> order;
        std::vector<std::string> layout;
    };
    // Three layouts are tried. A full order is followed as given; with only "c" ranked, C comes
    // first and the unranked A after it; with nothing ranked the source's order A, C holds, not
    // that of the wanted list.
    for (const Case& c : {Case{{"C", "A"}, {"C", "A"}}, Case{{"c"}, {"C", "A"}}, Case{{}, {"A", "C"}}}) {
        // "c" is in lower case to show that names match regardless of case, while the result keeps
        // the source's spelling "C".
        ListO* wanted = nameList({"c", "A"});
        ListO* order = nameList(c.order);
        RepTableO* result = nullptr;
        int calls = 0;
        ASSERT_EQ(RepTableFromTable(&result, source, wanted, order, 1, countCall, &calls), 1);
        EXPECT_EQ(names(result->fields), c.layout);
        ASSERT_EQ(result->records->count, 12000);
        const std::vector<std::string> got = rows(result);
        const bool cFirst = c.layout[0] == "C";
        EXPECT_EQ(got[7], cFirst ? "NULL|7" : "7|NULL");
        EXPECT_EQ(got[8], cFirst ? "-8|8" : "8|-8");
        EXPECT_EQ(calls, 2); /* every 5000 records */
        EXPECT_EQ(result->name, nullptr);
        ObjRelease(&result);
        ObjRelease(&wanted);
        ObjRelease(&order);
    }
    // Without records; a missing field fails; a source without fields gives an empty table.
    ListO* wanted = nameList({"A", "Z"});
    RepTableO* result = nullptr;
    // Z doesn't exist in the source, so the whole call fails and leaves result null; no table with
    // just A is given back.
    EXPECT_EQ(RepTableFromTable(&result, source, wanted, nullptr, 1, nullptr, nullptr), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(
        hvtest::Traced("Cannot make table from table 'src' as cannot find field 'Z' in source table."));
    ObjRelease(&wanted);
    wanted = nameList({"B"});
    // The 0 asks for the layout without the records: the result has field B and an empty record
    // list.
    ASSERT_EQ(RepTableFromTable(&result, source, wanted, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(names(result->fields), std::vector<std::string>{"B"});
    EXPECT_EQ(result->records->count, 0);
    ObjRelease(&result);
    RepTableO* empty = newTable("none", ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId()));
    // The wanted field B is missing here too, but a source without any fields counts as an empty
    // table and not as an error.
    ASSERT_EQ(RepTableFromTable(&result, empty, wanted, nullptr, 1, nullptr, nullptr), 1);
    EXPECT_EQ(result->fields->count, 0);
    ObjRelease(&result);
    ObjRelease(&empty);
    ObjRelease(&wanted);
    ObjRelease(&source);
}

// One join condition: the first name is looked up in the target table and the second in the table
// merged into it. The other two strings of the object stay unset.
RepSqlMergeFieldsO* mergeOn(const char* targetField, const char* mergedField) {
    RepSqlMergeFieldsO* condition = nullptr;
    EXPECT_EQ(ObjCreate(&condition, RepSqlMergeFieldsO, REP_SQL_MERGE_FIELDS_MAGIC, "s;s;s;s;",
                        MemGetDefaultPoolId()),
              1);
    condition->firstField = StrDuplicateIntoPool(targetField, MemGetDefaultPoolId());
    condition->secondField = StrDuplicateIntoPool(mergedField, MemGetDefaultPoolId());
    return condition;
}

TEST_F(RepTables, MergeEqualsSqliteLeftJoinOnTheFirstMatchingRow) {
    constexpr int kRows = 10000;
    // The key has a different name and position in each table, and MV stands before MW in the
    // merged table though the result asks for the reverse. Mixing up positions would show at once.
    RepTableO* target = newTable("t", fieldList({{"K", REP_TYPE_INTEGER}, {"TV", REP_TYPE_INTEGER}}));
    RepTableO* merged = newTable(
        "m", fieldList({{"MV", REP_TYPE_STRING}, {"MK", REP_TYPE_INTEGER}, {"MW", REP_TYPE_INTEGER}}));
    std::string sql = "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, tv INTEGER);\n"
                      "CREATE TABLE m(id INTEGER PRIMARY KEY, mv TEXT, mk INTEGER, mw INTEGER);\nBEGIN;\n";
    // The fixed seed gives the same rows on each run, so a mismatch can be reproduced.
    uint64_t seed = 5;
    auto next = [&seed](uint64_t range) {
        // A generator of this kind has weak low bits, so the top 31 are used. That also keeps the
        // result within int32_t whatever the range.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return int32_t((seed >> 33) % range);
    };
    // Turns a cell into an SQL literal. Text is put between quotes as it stands, so it must not
    // contain a quote itself; the labels v0, v1 and so on don't.
    auto sqlValue = [](const Cell& cell, bool isText) {
        if (cell.state != REP_STATE_NORMAL)
            return std::string("NULL");
        return isText ? "'" + std::string(ObjGetString(cell.value)) + "'"
                      : std::to_string(ObjGetInteger(cell.value));
    };
    for (int i = 0; i < kRows; i++) {
        // About one key in twenty is Unknown. The others are drawn from 6000 values for 10000
        // rows, so many keys repeat and some find no partner, which covers duplicates and missing
        // matches.
        const Cell k = next(20) == 0 ? unknown() : integer(next(6000));
        const Cell tv = integer(i);
        sql += "INSERT INTO t VALUES(" + std::to_string(i + 1) + "," + sqlValue(k, false) + "," +
               sqlValue(tv, false) + ");\n";
        addRecord(target, {k, tv});
    }
    for (int i = 0; i < kRows; i++) {
        const std::string label = "v" + std::to_string(i);
        const Cell mv = text(label.c_str());
        // Keys come from the same range as in the target, and the ids in the SQL follow insertion
        // order, so the lowest id among equal keys is the first matching record of the merged
        // table.
        const Cell mk = next(20) == 0 ? unknown() : integer(next(6000));
        const Cell mw = next(10) == 0 ? unknown() : integer(next(1000));
        sql += "INSERT INTO m VALUES(" + std::to_string(i + 1) + "," + sqlValue(mv, true) + "," +
               sqlValue(mk, false) + "," + sqlValue(mw, false) + ");\n";
        addRecord(merged, {mv, mk, mw});
    }
    // min(m2.id) picks the first match, so a repeated key doesn't multiply rows as a plain join
    // would. In SQL, NULL equals nothing, so an Unknown key must find no partner, not even another
    // Unknown one. ORDER BY keeps the target's record order for the comparison by index.
    sql += "COMMIT;\n.nullvalue NULL\n"
           "SELECT t.k, t.tv, m.mw, m.mv FROM t LEFT JOIN m ON m.id = "
           "(SELECT min(m2.id) FROM m m2 WHERE m2.mk = t.k) ORDER BY t.id;\n";
    hvtest::WriteFile(home_.file("merge.sql"), sql);
    const std::vector<std::string> expected =
        Lines(RunTool("/usr/bin/sqlite3", {":memory:", ".read " + home_.file("merge.sql")}));
    // Stops the test if sqlite3 failed or printed too little, before the rows are compared.
    ASSERT_EQ(expected.size(), size_t(kRows));

    ListO* wanted = nameList({"MV", "MW"});
    ListO* order = nameList({"K", "TV", "MW", "MV"});
    ListO* conditions = ListNewFromPool(REP_SQL_MERGE_FIELDS_MAGIC, MemGetDefaultPoolId());
    RepSqlMergeFieldsO* on = mergeOn("k", "mk");
    ListPushLastItem(conditions, &on);
    int calls = 0;
    // The merge changes target in place: it gains two columns and keeps its record count, as a
    // left join on one match does.
    ASSERT_EQ(RepMergeTables(target, merged, wanted, order, conditions, 1, countCall, &calls), 1);
    EXPECT_TRUE(hvtest::Traced("Merge over"));
    EXPECT_GT(calls, 0);
    EXPECT_EQ(names(target->fields), (std::vector<std::string>{"K", "TV", "MW", "MV"}));
    const std::vector<std::string> got = rows(target);
    ASSERT_EQ(got.size(), expected.size());
    int mismatches = 0;
    // Stops after ten mismatches; a broken merge could otherwise print thousands of failures.
    for (size_t i = 0; i < got.size() && mismatches < 10; i++) {
        EXPECT_EQ(got[i], expected[i]) << "record " << i;
        mismatches += got[i] != expected[i];
    }

    // Names that are missing fail before anything changes.
    ObjRelease(&conditions);
    conditions = ListNewFromPool(REP_SQL_MERGE_FIELDS_MAGIC, MemGetDefaultPoolId());
    // "nope" is missing on the target side, while the second name is valid, so the failure must
    // come from looking up the first.
    on = mergeOn("nope", "mk");
    ListPushLastItem(conditions, &on);
    EXPECT_EQ(RepMergeTables(target, merged, wanted, order, conditions, 1, nullptr, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Table merge failed as cannot find field 'nope' in merge to table 't'."));
    EXPECT_TRUE(hvtest::Traced("Errrrr"));
    ObjRelease(&conditions);
    conditions = ListNewFromPool(REP_SQL_MERGE_FIELDS_MAGIC, MemGetDefaultPoolId());
    on = mergeOn("k", "mk");
    ListPushLastItem(conditions, &on);
    ListO* badWanted = nameList({"MV", "ZZ"});
    // MV exists and ZZ doesn't. One missing name must stop the merge before MV is added a second
    // time.
    EXPECT_EQ(RepMergeTables(target, merged, badWanted, order, conditions, 1, nullptr, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Cannot merge tables - field 'ZZ' not present in merge from table 'm'"));
    // Four is the count after the successful merge, so neither failed call added a column.
    EXPECT_EQ(target->fields->count, 4);
    ListO* none = ListNewFromPool(0, MemGetDefaultPoolId());
    // A merge without any condition is refused; it isn't read as matching every record.
    EXPECT_EQ(RepMergeTables(target, merged, wanted, order, none, 1, nullptr, nullptr), 0);
    ObjRelease(&none);
    ObjRelease(&badWanted);
    ObjRelease(&conditions);
    ObjRelease(&wanted);
    ObjRelease(&order);
    ObjRelease(&target);
    ObjRelease(&merged);
}

class RepConvert : public ReportsTest {
protected:
    void SetUp() override {
        // Derived dates and times are local ones, so the process has to use the same zone that is
        // given to the date program below.
        setenv("TZ", "Europe/London", 1);
        ReportsTest::SetUp();
    }
};

// Gives a definition file with two plain fields and two derived from WHEN. Their order counts:
// WDATE is derived field 1 and WTIME is derived field 2, the number that appears in the trace the
// test looks for.
std::string derivedFields() {
    auto field = [](const std::string& name, const std::string& type, const std::string& extra) {
        return "[field:" + name + "]\nnicename=" + name + "\nnicenameid=1\ndescription=" + name +
               "\ndescriptionid=2\ncharacters=8\ntype=" + type + "\n" + extra + "\n";
    };
    return field("ID", "integer", "") + field("WHEN", "systime", "") +
           field("WDATE", "date", "derivedfrom=WHEN\n") + field("WTIME", "time", "derivedfrom=WHEN\n");
}

TEST_F(RepConvert, DerivedSystemTimesAreThoseOfGnuDate) {
    writeReportsFile("fields/eventsfields", derivedFields());
    ListO* source = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    ASSERT_EQ(RepLoadTableFields("events", source, 0), 1);
    // The derived fields aren't columns of the source. Records for it therefore have two cells, ID
    // and WHEN, and WDATE and WTIME come into being during conversion.
    ASSERT_EQ(names(source), (std::vector<std::string>{"ID", "WHEN"}));
    // Target: the second derived field first, a field the source lacks, the first derived one.
    ListO* target = fieldList({{"WTIME", REP_TYPE_TIME},
                               {"EXTRA", REP_TYPE_STRING},
                               {"ID", REP_TYPE_INTEGER},
                               {"WDATE", REP_TYPE_DATE}});
    RepRecordFromRecordPreCalcO* plan = nullptr;
    ASSERT_EQ(RepRecordFromRecordPreCalc(&plan, target, source, 1), 1);
    EXPECT_FALSE(plan->identical);
    // Three of the four target fields get their value from the source: WTIME and WDATE through
    // WHEN, and ID directly. EXTRA has no source and is the one field left in the base layout.
    EXPECT_EQ(plan->copyCount, 3);
    EXPECT_EQ(names(plan->baseLayout), std::vector<std::string>{"EXTRA"});
    EXPECT_TRUE(
        hvtest::Traced("Identified that derived field 2 of field 'WHEN' is required in result records"));

    std::vector<TimeT> times;
    std::string lines;
    uint64_t seed = 3;
    for (int i = 0; i < 2000; i++) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The largest value possible is 31536000 + 2099999999 = 2131535999, which still fits the
        // int32_t that integer() takes.
        times.push_back(TimeT(31536000 + int64_t((seed >> 33) % 2100000000ull)));
        lines += "@" + std::to_string(times.back()) + "\n";
    }
    hvtest::WriteFile(home_.file("times"), lines);
    // The format follows the target's columns: time, then a literal NULL for EXTRA, then the date.
    // ID is missing because date can't know it; the loop adds it.
    const std::vector<std::string> expected = Lines(RunTool(
        "/usr/bin/date", {"-f", home_.file("times"), "+%H:%M:%S|NULL|%Y%m%d"}, {{"TZ", "Europe/London"}}));
    ASSERT_EQ(expected.size(), times.size());
    for (size_t i = 0; i < times.size(); i++) {
        RepRecordO* record = newRecord({integer(int32_t(i)), integer(times[i])});
        RepRecordO* converted = nullptr;
        ASSERT_EQ(RepRecordFromRecord(&converted, plan, record), 1);
        std::string want = expected[i];
        // Puts the record number in the place of ID: for i = 5, "12:00:00|NULL|20010203" becomes
        // "12:00:00|NULL|5|20010203".
        want.replace(want.find("|NULL|"), 6, "|NULL|" + std::to_string(i) + "|");
        EXPECT_EQ(row(converted, target), want) << "T=" << times[i];
        ObjRelease(&converted);
        ObjRelease(&record);
        // One wrong conversion usually means many, so the loop ends at the first failure; the
        // objects of this pass have already been released.
        if (::testing::Test::HasFailure())
            break;
    }
    // A source that is not Normal gives its state to the derived fields.
    RepRecordO* never = newRecord({integer(1), {REP_STATE_NEVER, nullptr}});
    RepRecordO* converted = nullptr;
    ASSERT_EQ(RepRecordFromRecord(&converted, plan, never), 1);
    // Both derived columns take over the state of WHEN instead of turning Unknown. ID is copied as
    // usual, and EXTRA stays Unknown because the source lacks it.
    EXPECT_EQ(row(converted, target), "state3|NULL|1|state3");
    ObjRelease(&converted);
    ObjRelease(&never);
    ObjRelease(&plan);

    // Without expanding derived fields they are Unknown; identical layouts give the record itself.
    ASSERT_EQ(RepRecordFromRecordPreCalc(&plan, target, source, 0), 1);
    RepRecordO* record = newRecord({integer(5), integer(0)});
    ASSERT_EQ(RepRecordFromRecord(&converted, plan, record), 1);
    // The record's WHEN is Normal, so the two NULLs in the derived columns come from the plan,
    // made with 0, and not from the value.
    EXPECT_EQ(row(converted, target), "NULL|NULL|5|NULL");
    ObjRelease(&converted);
    ObjRelease(&plan);
    ASSERT_EQ(RepRecordFromRecordPreCalc(&plan, source, source, 1), 1);
    EXPECT_TRUE(plan->identical);
    EXPECT_TRUE(hvtest::Traced("RepRecordFromRecord - identical formats, no action"));
    ASSERT_EQ(RepRecordFromRecord(&converted, plan, record), 1);
    // No copy is made, but converted still counts as a reference of its own: both it and record
    // are released below. Changing a converted record could therefore change its source.
    EXPECT_EQ(converted, record);
    ObjRelease(&converted);
    ObjRelease(&plan);
    ObjRelease(&record);
    ObjRelease(&target);
    ObjRelease(&source);
}

TEST_F(RepConvert, AValueThatCannotBeDerivedBecomesUnknown) {
    // A derived field of a type that a system time does not derive to.
    auto field = [](const std::string& name, const std::string& type, const std::string& extra) {
        return "[field:" + name + "]\nnicename=" + name + "\nnicenameid=1\ndescription=" + name +
               "\ndescriptionid=2\ncharacters=8\ntype=" + type + "\n" + extra + "\n";
    };
    writeReportsFile("fields/oddfields",
                     field("WHEN", "systime", "") + field("WTEXT", "string", "derivedfrom=WHEN\n"));
    ListO* source = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    ASSERT_EQ(RepLoadTableFields("odd", source, 0), 1);
    // From here on the table owns source, which is why the end of the test releases the table and
    // not the list.
    RepTableO* table = newTable("odd", source);
    addRecord(table, {integer(1000)});
    ListO* target = fieldList({{"WHEN", REP_TYPE_SYSTIME}, {"WTEXT", REP_TYPE_STRING}});
    RepRecordFromRecordPreCalcO* plan = nullptr;
    // Planning succeeds even though a string can't be derived from a system time; the problem
    // shows up only when a record is converted.
    ASSERT_EQ(RepRecordFromRecordPreCalc(&plan, target, source, 1), 1);
    RepRecordO* converted = nullptr;
    ASSERT_EQ(RepRecordFromRecord(&converted, plan, static_cast<RepRecordO*>(table->records->first->item)),
              1);
    // The failure is confined to its cell. The call still returns 1, WHEN is copied as 1000, and
    // WTEXT becomes Unknown.
    EXPECT_EQ(row(converted, target), "1000|NULL");
    EXPECT_TRUE(hvtest::Traced("Failed to derive value object. Mark field as unknown"));
    ObjRelease(&converted);
    ObjRelease(&plan);
    ObjRelease(&target);
    ObjRelease(&table);
}

} // namespace
