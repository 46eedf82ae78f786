// Report production, stage by stage, from two table providers of a whole machine (the seeded
// stand-in under "Seeded Tables" with 10^5 records and under "Owner Tables" with 10^3): the
// fetch of the large table as record batches, the key merge of 10^5 records with 10^3, the
// include and exclude filtering, the sort, and the whole production of a report of the class
// that joins them. Next to it, in the same run and on the same rows, SQLite: the join on the
// first matching row (automatic indexes off, so that it scans as we do), the WHERE and
// ORDER BY over the joined rows, and all three in one statement.
//
// HV_PRODUCE_BENCH_RECORDS sets another number of records for the large table (a quick run).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "reports/repcontrol.h"
#include "reports/repfields.h"
#include "reports/repfiltcomp.h"
#include "reports/repparams.h"
#include "reports/repprod.h"
#include "reports/repsort.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "seedtables.h"

namespace {

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "seeded")
            _exit(hvtest::RunSeededTables(role.id));
    }
};
RoleHook gRoleHook;

constexpr int kOwners = 1000;
constexpr int kSeed = 3;
constexpr char kInclude[] = "%SIZE >= 100";
constexpr char kExclude[] = "%NAME = n1*";
constexpr char kSort[] = "%OWNER %SIZE- %ID";
constexpr char kSqlWhere[] = "size >= 100 AND NOT (name GLOB 'n1*')";
constexpr char kSqlOrder[] = "owner IS NULL, owner, size DESC, id";

int records() {
    const char* text = getenv("HV_PRODUCE_BENCH_RECORDS");
    const int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : 100000;
}

RepFieldO* fieldOf(ListO* list, const char* name) {
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (StrCompareNoCase(static_cast<RepFieldO*>(node->item)->name, name) == 0)
            return static_cast<RepFieldO*>(node->item);
    return nullptr;
}

ListO* pick(ListO* fields, std::initializer_list<const char*> names) {
    ListO* out = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (const char* name : names)
        ListAddLastItem(out, fieldOf(fields, name));
    return out;
}

RepTableInfoO* infoOf(const char* table, const char* process) {
    RepTableInfoO* info = nullptr;
    ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId());
    info->name = StrDuplicateIntoPool(table, MemGetDefaultPoolId());
    info->process = StrDuplicateIntoPool(process, MemGetDefaultPoolId());
    info->machine = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
    return info;
}

/* A shallow copy of a table: the same fields and records in a new record list. */
RepTableO* copyOf(RepTableO* table) {
    RepTableO* copy = nullptr;
    ObjCreate(&copy, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId());
    copy->name = StrDuplicateIntoPool("result", MemGetDefaultPoolId());
    ObjIncRefCount(table->fields);
    copy->fields = table->fields;
    copy->records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* node = table->records->first; node != nullptr; node = node->next)
        ListAddLastItem(copy->records, node->item);
    return copy;
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        fprintf(stderr, "sqlite: %s\n", error);
        sqlite3_free(error);
    }
}

std::vector<std::string> split(const std::string& row) {
    std::vector<std::string> parts;
    std::istringstream in(row);
    for (std::string part; std::getline(in, part, '|');)
        parts.push_back(part);
    return parts;
}

class Setting {
public:
    Setting() : machine_(options()) {
        const std::string home = machine_.home.path();
        machine_.home.write("config/configure.cfg", hvtest::ReadFile(home + "/config/configure.cfg") +
                                                        "\n[Directories]\nReports=" + home + "/reports\n");
        machine_.home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        machine_.home.write("config/reptables.cfg", "[seeded]\nProcess=Seeded Tables\nMachine=testhost\n\n"
                                                    "[owners]\nProcess=Owner Tables\nMachine=testhost\n");
        machine_.home.write("seeded.knobs", "count " + std::to_string(records()) + "\nowners " +
                                                std::to_string(kOwners) + "\nseed " + std::to_string(kSeed) +
                                                "\n");
        machine_.home.write("reports/classes/bench",
                            "%NICENAME = Items and owners\n"
                            "SELECT * FROM Seeded, Owners WHERE Seeded.ID = Owners.ITEM\n");
        if (!machine_.Start() ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Production bench", PROC_TAG_END))
            abort();
        seededFields_ = hvtest::SeededFields();
        ownerFields_ = hvtest::OwnerFields();
        needed_ = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
        for (auto [list, name] : {std::pair{seededFields_, "ID"}, std::pair{seededFields_, "NAME"},
                                  std::pair{ownerFields_, "OWNER"}, std::pair{seededFields_, "SIZE"}})
            ListAddLastItem(needed_, fieldOf(list, name));
        seeded_ = fetch("seeded", "Seeded Tables", seededFields_);
        owners_ = fetch("owners", "Owner Tables", ownerFields_);
        if (seeded_ == nullptr || owners_ == nullptr)
            abort();
        merged_ = merge();
        filtered_ = control(merged_);
        RepFilterRecords(filtered_, 0, 0, nullptr, nullptr);
    }
    ~Setting() {
        for (RepTableO** table : {&seeded_, &owners_, &merged_})
            ObjRelease(table);
        ObjRelease(&filtered_);
        for (ListO** list : {&seededFields_, &ownerFields_, &needed_})
            ObjRelease(list);
        if (db_ != nullptr)
            sqlite3_close(db_);
        MsgQuickExit(1);
        machine_.Shutdown();
    }

    RepTableO* fetch(const char* table, const char* process, ListO* fields) {
        RepTableInfoO* info = infoOf(table, process);
        RepTableO* out = nullptr;
        RepGetTableFromProc(&out, info, fields, nullptr, nullptr, nullptr, nullptr);
        ObjRelease(&info);
        return out;
    }

    /* the class's join: Seeded's fields in the needed order, then each record's first owner */
    RepTableO* merge() {
        RepTableO* result = nullptr;
        ListO* take = pick(seededFields_, {"ID", "NAME", "SIZE"});
        RepTableFromTable(&result, seeded_, take, needed_, 1, nullptr, nullptr);
        ObjRelease(&take);
        mergeInto(result);
        return result;
    }
    void mergeInto(RepTableO* result) {
        ListO* take = pick(ownerFields_, {"ITEM", "OWNER"});
        ListO* conditions = ListNewFromPool(REP_SQL_MERGE_FIELDS_MAGIC, MemGetDefaultPoolId());
        RepSqlMergeFieldsO* key = nullptr;
        ObjCreate(&key, RepSqlMergeFieldsO, REP_SQL_MERGE_FIELDS_MAGIC, REP_SQL_MERGE_FIELDS_FORMAT,
                  MemGetDefaultPoolId());
        key->firstTable = StrDuplicateIntoPool("Seeded", MemGetDefaultPoolId());
        key->secondTable = StrDuplicateIntoPool("Owners", MemGetDefaultPoolId());
        key->firstField = StrDuplicateIntoPool("ID", MemGetDefaultPoolId());
        key->secondField = StrDuplicateIntoPool("ITEM", MemGetDefaultPoolId());
        ListPushLastItem(conditions, &key);
        RepMergeTables(result, owners_, take, needed_, conditions, 1, nullptr, nullptr);
        ObjRelease(&conditions);
        ObjRelease(&take);
    }

    /* a produced report's control over a copy of the table, its filters compiled */
    RepControlO* control(RepTableO* table) {
        RepControlO* c = nullptr;
        ObjCreate(&c, RepControlO, REP_CONTROL_MAGIC, REP_CONTROL_FORMAT, MemGetDefaultPoolId());
        c->params = RepParamsAlloc();
        RepParamsSetInclude(c->params, kInclude);
        RepParamsSetExclude(c->params, kExclude);
        RepParamsSetSort(c->params, kSort);
        ObjIncRefCount(table->fields);
        c->neededFields = table->fields;
        c->classTable = copyOf(table);
        RepBuildFilterSpec(c);
        return c;
    }

    RepParamsO* reportParams() const {
        RepParamsO* params = RepParamsAlloc();
        RepParamsSetClass(params, "Items and owners");
        RepParamsSetFormat(params, "%ID %NAME %OWNER");
        RepParamsSetInclude(params, kInclude);
        RepParamsSetExclude(params, kExclude);
        RepParamsSetSort(params, kSort);
        RepParamsSetOutputType(params, 0);
        return params;
    }

    /* the same rows in SQLite, once */
    sqlite3* db() {
        if (db_ != nullptr)
            return db_;
        sqlite3_open(":memory:", &db_);
        exec(db_, "CREATE TABLE seeded(id INTEGER, name TEXT, size INTEGER);"
                  "CREATE TABLE owners(item INTEGER, owner TEXT, rank INTEGER); PRAGMA automatic_index = OFF;"
                  "BEGIN;");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO seeded VALUES(?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < records(); i++) {
            std::vector<std::string> row = split(hvtest::SeededRow(kSeed, i));
            sqlite3_bind_int(insert, 1, atoi(row[0].c_str()));
            sqlite3_bind_text(insert, 2, row[1].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, atoi(row[2].c_str()));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_prepare_v2(db_, "INSERT INTO owners VALUES(?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < kOwners; i++) {
            std::vector<std::string> row = split(hvtest::OwnerRow(kSeed, i));
            sqlite3_bind_int(insert, 1, atoi(row[0].c_str()));
            sqlite3_bind_text(insert, 2, row[1].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, atoi(row[2].c_str()));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db_, "COMMIT;");
        exec(db_, joinSql("joined"));
        return db_;
    }
    static std::string joinSql(const char* table) {
        return std::string("CREATE TABLE ") + table +
               " AS SELECT s.id AS id, s.name AS name, s.size AS size,"
               " (SELECT o.item FROM owners o WHERE o.item = s.id ORDER BY o.rowid LIMIT 1) AS item,"
               " (SELECT o.owner FROM owners o WHERE o.item = s.id ORDER BY o.rowid LIMIT 1) AS owner"
               " FROM seeded s ORDER BY s.rowid;";
    }

    static hvtest::MachineOptions options() {
        hvtest::MachineOptions o;
        o.programs = hvtest::SeededTablesProgram() + hvtest::OwnerTablesProgram();
        o.roles = {"seeded"};
        return o;
    }

    hvtest::Machine machine_;
    ListO* seededFields_ = nullptr;
    ListO* ownerFields_ = nullptr;
    ListO* needed_ = nullptr;
    RepTableO* seeded_ = nullptr;
    RepTableO* owners_ = nullptr;
    RepTableO* merged_ = nullptr;
    RepControlO* filtered_ = nullptr;
    sqlite3* db_ = nullptr;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

int64_t steps(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows++;
    sqlite3_finalize(statement);
    return rows;
}

void BM_FetchRecordBatches(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        RepTableO* table = s.fetch("seeded", "Seeded Tables", s.seededFields_);
        if (table == nullptr || table->records->count != records())
            state.SkipWithError("fetch failed");
        ObjRelease(&table);
    }
    state.SetItemsProcessed(state.iterations() * records());
}
BENCHMARK(BM_FetchRecordBatches)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeWithOwners(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        state.PauseTiming();
        RepTableO* result = nullptr;
        ListO* take = pick(s.seededFields_, {"ID", "NAME", "SIZE"});
        RepTableFromTable(&result, s.seeded_, take, s.needed_, 1, nullptr, nullptr);
        ObjRelease(&take);
        state.ResumeTiming();
        s.mergeInto(result);
        state.PauseTiming();
        ObjRelease(&result);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records());
}
BENCHMARK(BM_MergeWithOwners)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_FilterRecords(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        state.PauseTiming();
        RepControlO* control = s.control(s.merged_);
        state.ResumeTiming();
        RepFilterRecords(control, 0, 1, nullptr, nullptr);
        state.PauseTiming();
        ObjRelease(&control);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records());
}
BENCHMARK(BM_FilterRecords)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SortRecords(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        state.PauseTiming();
        RepControlO* control = s.control(s.filtered_->classTable);
        state.ResumeTiming();
        RepSort(control, nullptr, nullptr);
        state.PauseTiming();
        ObjRelease(&control);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * s.filtered_->classTable->records->count);
}
BENCHMARK(BM_SortRecords)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ProduceReport(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        RepParamsO* params = s.reportParams();
        RepControlO* control = RepControlAlloc(params);
        char* error = nullptr;
        if (control == nullptr || RepControlProduceReport(&error, control, 0, nullptr, nullptr) != 1)
            state.SkipWithError("production failed");
        MemFree(&error);
        ObjRelease(&control);
        ObjRelease(&params);
    }
    state.SetItemsProcessed(state.iterations() * records());
}
BENCHMARK(BM_ProduceReport)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteJoinFirstMatch(benchmark::State& state) {
    sqlite3* db = setting().db();
    for (auto _ : state) {
        exec(db, Setting::joinSql("joined_again"));
        state.PauseTiming();
        exec(db, "DROP TABLE joined_again;");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records());
}
BENCHMARK(BM_SqliteJoinFirstMatch)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_SqliteWhere(benchmark::State& state) {
    sqlite3* db = setting().db();
    for (auto _ : state)
        benchmark::DoNotOptimize(steps(db, std::string("SELECT * FROM joined WHERE ") + kSqlWhere));
    state.SetItemsProcessed(state.iterations() * records());
}
BENCHMARK(BM_SqliteWhere)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SqliteWhereOrderBy(benchmark::State& state) {
    sqlite3* db = setting().db();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            steps(db, std::string("SELECT * FROM joined WHERE ") + kSqlWhere + " ORDER BY " + kSqlOrder));
    state.SetItemsProcessed(state.iterations() * records());
}
BENCHMARK(BM_SqliteWhereOrderBy)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SqliteJoinWhereOrderBy(benchmark::State& state) {
    sqlite3* db = setting().db();
    const std::string sql =
        std::string("SELECT s.id, s.name, s.size,"
                    " (SELECT o.owner FROM owners o WHERE o.item = s.id ORDER BY o.rowid LIMIT 1) AS owner"
                    " FROM seeded s WHERE ") +
        kSqlWhere + " ORDER BY " + kSqlOrder;
    for (auto _ : state)
        benchmark::DoNotOptimize(steps(db, sql));
    state.SetItemsProcessed(state.iterations() * records());
}
BENCHMARK(BM_SqliteJoinWhereOrderBy)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
