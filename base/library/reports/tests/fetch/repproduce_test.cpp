// Report production on a running machine that is its own time server. Two table providers
// ("Seeded Tables" with Seeded, "Owner Tables" with Owners: the seeded stand-in under two
// services) serve record batches and the real reports database manager serves Stored, seeded
// into its store, as s-records. The class restricts Stored by time into a table of its own, then joins Seeded
// with Owners and with that table, pre-filtering both. A producer child makes a report of it
// as the request file says; sqlite3 runs the same join (the first matching row), WHERE and
// ORDER BY on the same rows and must give the same records in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "hv/tracemodule.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "reports/repclass.h"
#include "reports/repcontrol.h"
#include "reports/repfields.h"
#include "reports/repparams.h"
#include "reports/repprod.h"
#include "reports/reptables.h"
#include "seedtables.h"
#include "storedtable.h"

// Each test writes a request file, runs producer() in a child process and reads back the out.*
// files that the child leaves below the machine's home. The expected records come from sqlite(),
// which generates the providers' rows again from the same seeds and joins them independently. The
// providers' task log and the trace files show which tables were asked for and which stage was
// running. Everything meets in gHome, which SetUp fills in before any child is started or any file
// is read.
HV_TRACE_MODULE("REPTEST")

namespace {

// producer() takes no arguments and is handed to StartChild as a plain function, so it can't reach
// the fixture; it finds the request and its output directory through this global.
std::string gHome;

// The providers and sqlite() must work from the same counts and seeds: SetUp passes them on
// through seeded.knobs and SeedStoredTable, and sqlite() uses them to generate the rows a second
// time.
constexpr int kSeedRows = 6000, kOwnerRows = 200, kStoredRows = 1500, kSeed = 11, kStoredSeed = 5;
// These are row numbers, not times. StoredTime turns them into the bounds of the time restriction,
// in joinedClass() and in sqlite() alike, and both lie within the generated rows 0 to 1499.
constexpr int kLowRow = 200, kHighRow = 1300;

// sqlite() repeats this class by hand: the time bounds, the rank limit of 8 and the minimum size
// of 100. A change to any of them here needs the same change there. Requests name the class by its
// nice name.
std::string joinedClass() {
    return "%NICENAME = \"Items with owners\"\n"
           "SELECT Stored.TIME, Stored.SIZE recent FROM Stored WHERE IN Stored RESTRICT TIME TO (" +
           std::to_string(hvtest::StoredTime(kLowRow)) + ", " + std::to_string(hvtest::StoredTime(kHighRow)) +
           ")\n"
           "SELECT * FROM Seeded, Owners, recent WHERE Seeded.ID = Owners.ITEM AND Seeded.SIZE = recent.SIZE "
           "AND IN Owners FILTER IS (%RANK < 8) AND IN recent FILTER IS (%SIZE >= 100)\n";
}

/* ---- the producer child ---- */

std::string names(ListO* fields) {
    // The names are joined by single spaces in list order, so a test can check content and order
    // with one string. A null list gives the same empty text as an empty list.
    std::string out;
    if (fields != nullptr)
        for (ListNodeO* node = fields->first; node != nullptr; node = node->next)
            out += std::string(out.empty() ? "" : " ") + static_cast<RepFieldO*>(node->item)->name;
    return out;
}

std::string rows(ListO* records) {
    // Each record ends with a newline, as in sqlite3's output, so the two texts can be compared
    // directly and counting newlines counts records.
    std::string out;
    if (records != nullptr)
        for (ListNodeO* node = records->first; node != nullptr; node = node->next)
            out += hvtest::RecordText(static_cast<RepRecordO*>(node->item)) + "\n";
    return out;
}

// The call is traced rather than counted, because its place between the library's own trace lines
// is what progressByStage() uses to tell which stage made it.
void onProgress(void*, int32_t) {
    ModuleTrace(1, 0, TRACE_NORMAL, "Progress call");
}

/* One request, a line each: "mode produce|fields|table", "class", "format", "sort",
 * "include", "exclude", "condition", "apply", "keep"; results go to out.* below the home. */
int producer() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Report producer", PROC_TAG_TRACE_FILE,
                            "produce-child.log", PROC_TAG_END))
        return 20;
    // Looking up a key that the request left out gives an empty string, so a test names just the
    // settings it cares about.
    std::map<std::string, std::string> request;
    std::istringstream in(hvtest::ReadFile(gHome + "/produce.request"));
    // The split is at the first space only: "sort %OWNER %SIZE- %ID" gives the key "sort" and the
    // value "%OWNER %SIZE- %ID". A line without a space gets an empty value, and a repeated key
    // keeps its last value.
    for (std::string line; std::getline(in, line);)
        request[line.substr(0, line.find(' '))] =
            line.find(' ') != std::string::npos ? line.substr(line.find(' ') + 1) : "";
    auto out = [](const std::string& name, const std::string& text) {
        hvtest::WriteFile(gHome + "/out." + name, text);
    };
    if (request["mode"] == "fields") {
        RepTableO* table = nullptr;
        // The tests expect 0 here for success and 1 for failure, the reverse of produce mode,
        // where 1 means that the report was made.
        out("result", std::to_string(RepGetClassFields(&table, request["class"].c_str())));
        out("fields", table != nullptr ? names(table->fields) : "");
        ObjRelease(&table);
        ProcCleanup(0);
        return 99;
    }
    RepParamsO* params = RepParamsAlloc();
    RepParamsSetClass(params, request["class"].c_str());
    RepParamsSetFormat(params, request["format"].c_str());
    RepParamsSetSort(params, request["sort"].c_str());
    RepParamsSetInclude(params, request["include"].c_str());
    RepParamsSetExclude(params, request["exclude"].c_str());
    RepParamsSetCondition(params, request["condition"].c_str());
    // Keeping the removed records is off unless the request says 1. The apply setting below works
    // the other way round and is on unless the request says 0.
    RepParamsSetKeepFiltered(params, request["keep"] == "1" ? 1 : 0);
    RepParamsSetOutputType(params, 0);
    if (request["mode"] == "table") {
        /* the class table in production mode, for a control made by hand */
        RepControlO* control = nullptr;
        ObjCreate(&control, RepControlO, REP_CONTROL_MAGIC, REP_CONTROL_FORMAT, MemGetDefaultPoolId());
        // The control is given the pointer itself, so this branch doesn't release params
        // separately. On the ordinary path below, the producer drops its own reference once
        // RepControlAlloc has returned.
        control->params = params;
        // RepControlProduceReport, which works out the needed fields from format, sort and
        // filters, isn't called in this mode, so the control gets a ready list.
        control->neededFields = hvtest::SeededFields();
        out("result", std::to_string(RepProduceClassTable(control, nullptr, nullptr)));
        ObjRelease(&control);
        ProcCleanup(0);
        return 99;
    }
    RepControlO* control = RepControlAlloc(params);
    ObjRelease(&params);
    // The text matches neither "0" nor "1", so a test that compares the result fails with the
    // reason in view.
    if (control == nullptr) {
        out("result", "alloc failed");
        ProcCleanup(0);
        return 99;
    }
    char* possible = RepControlGetFieldString(control);
    out("possible", possible != nullptr ? possible : "");
    MemFree(&possible);
    char* error = nullptr;
    const int32_t produced =
        RepControlProduceReport(&error, control, request["apply"] == "0" ? 0 : 1, onProgress, nullptr);
    out("result", std::to_string(produced));
    out("error", error != nullptr ? error : "");
    MemFree(&error);
    // The results are written whether or not production succeeded, so a failed run replaces what
    // an earlier run left in these files. The class table may not exist after a failure, hence the
    // null checks below.
    out("needed", names(control->neededFields));
    out("fields", control->classTable != nullptr ? names(control->classTable->fields) : "");
    out("records", control->classTable != nullptr ? rows(control->classTable->records) : "");
    out("filtered", rows(control->filteredOut));
    out("count", std::to_string(RepGiveNumRecords(control)));
    out("time", std::to_string(control->productionTime));
    ObjRelease(&control);
    ProcCleanup(0);
    return 99;
}

// The test binary also plays the table providers. In a process started with the "seeded" role, the
// constructor runs the provider and leaves through _exit, so neither the tests nor the static
// destructors run there. The role's id is passed on, as two services share this one role.
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "seeded")
            _exit(hvtest::RunSeededTables(role.id));
    }
};
// Constructing this global is what runs the hook, before main. Globals earlier in this source file
// are ready by then, but the language gives no such order for those in other source files.
RoleHook gRoleHook;

class RepProduce : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::SeededTablesProgram() + hvtest::OwnerTablesProgram() +
                           hvtest::RepDbManagerProgram() +
                           hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport"));
        options.procmgr = hvtest::RepDbManagerStartOfDay(1);
        options.roles = {"seeded"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        // This has to come before the configuration is rewritten below, since those lines build
        // their paths from it.
        gHome = machine_->home.path();
        // The machine's own configuration is read back and extended, so the settings it already
        // holds survive the added section.
        machine_->home.write("config/configure.cfg", hvtest::ReadFile(gHome + "/config/configure.cfg") +
                                                         "\n[Directories]\nReports=" + gHome + "/reports\n");
        machine_->home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        // Stored has no entry here: registering it adds the section, and the wait at the end of
        // SetUp looks for exactly that.
        machine_->home.write("config/reptables.cfg", "[seeded]\nProcess=Seeded Tables\nMachine=testhost\n\n"
                                                     "[owners]\nProcess=Owner Tables\nMachine=testhost\n");
        machine_->home.write("seeded.knobs", "count " + std::to_string(kSeedRows) + "\nowners " +
                                                 std::to_string(kOwnerRows) + "\nseed " +
                                                 std::to_string(kSeed) + "\n");
        // The stored rows, like the configuration and the class files, are put in place before the
        // machine starts.
        ASSERT_TRUE(
            hvtest::SeedStoredTable(gHome, {.count = kStoredRows, .seed = kStoredSeed, .perFile = 750}));
        machine_->home.write("reports/classes/joined", joinedClass());
        // Its only statement sends the records to a table named staged, so the class ends without
        // a result table.
        machine_->home.write("reports/classes/dangling",
                             "%NICENAME = Dangling\nSELECT * staged FROM Seeded\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText() << providerTrace();
        ASSERT_EQ(hvtest::RegisterStoredTable(), 1) << hvtest::TraceTextIn(gHome, "registrar");
        // A successful registration isn't taken as proof that the entry has been written. Without
        // this wait, a test could ask for the joined class before Stored has a provider in the
        // table list.
        ASSERT_TRUE(hvtest::WaitFor(
            [] {
                return hvtest::ReadFile(gHome + "/config/reptables.cfg").find("[stored]") !=
                       std::string::npos;
            },
            std::chrono::seconds(60)))
            << hvtest::ReadFile(gHome + "/config/reptables.cfg");
    }

    std::string providerTrace() const { return hvtest::TraceTextIn(gHome, "hvrepdbmgr"); }

    /* how often the reports database manager's trace holds the text */
    int providerSaid(const std::string& text) const {
        // The trace isn't cleared between runs, so the count covers the whole test and not just
        // the last produce().
        const std::string all = providerTrace();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            n++;
        return n;
    }

    /* runs the producer child on the request; its result file */
    std::string produce(const std::string& request) {
        machine_->home.write("produce.request", request);
        // Emptying the task log makes tasks() show this run's requests alone. It is done before
        // the child starts, so none of its requests are lost.
        machine_->home.write("seeded.tasks", "");
        // This is EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions
        // that return void.
        EXPECT_EQ(0, hvtest::WaitExit(hvtest::StartChild(producer), std::chrono::seconds(240)));
        return output("result");
    }
    std::string output(const std::string& name) const { return hvtest::ReadFile(gHome + "/out." + name); }
    std::vector<std::string> tasks() const { return hvtest::LinesStartingWith(gHome + "/seeded.tasks", ""); }
    std::string trace() const { return hvtest::TraceTextIn(gHome, "produce-child"); }

    /* what sqlite3 gives for the class's join on the generated rows, then select */
    std::string sqlite(const std::string& select) {
        std::string seeded, owners, stored;
        for (int i = 0; i < kSeedRows; i++)
            seeded += hvtest::SeededRow(kSeed, i) + "\n";
        for (int i = 0; i < kOwnerRows; i++)
            owners += hvtest::OwnerRow(kSeed, i) + "\n";
        for (int i = 0; i < kStoredRows; i++)
            stored += hvtest::StoredRow(kStoredSeed, i) + "\n";
        hvtest::WriteFile(gHome + "/seeded.txt", seeded);
        hvtest::WriteFile(gHome + "/owners.txt", owners);
        hvtest::WriteFile(gHome + "/stored.txt", stored);
        // Subqueries with "limit 1" stand in for the joins because a plain SQL join would repeat a
        // seeded row with two owners and drop one with none. Here a missing match gives null,
        // printed as "?". The pre-filters run before the match: if an item's owner rows have ranks
        // 9 and then 3, the rank 3 row is found. Creating the tables in rowid order keeps "first"
        // meaning the providers' row order.
        const std::string script =
            ".separator |\n.nullvalue ?\n"
            "create table seeded(id integer, name text, size integer);\n"
            "create table owners(item integer, owner text, rank integer);\n"
            "create table stored(time integer, name text, size integer);\n"
            ".import " +
            gHome +
            "/seeded.txt seeded\n"
            ".import " +
            gHome +
            "/owners.txt owners\n"
            ".import " +
            gHome +
            "/stored.txt stored\n"
            "create table recent as select time, size from stored where time between " +
            std::to_string(hvtest::StoredTime(kLowRow)) + " and " +
            std::to_string(hvtest::StoredTime(kHighRow)) +
            " and size >= 100 order by rowid;\n"
            "create table own as select item, owner from owners where rank < 8 order by rowid;\n"
            "create table joined as select s.id as id, s.name as name,"
            " (select o.owner from own o where o.item = s.id order by o.rowid limit 1) as owner,"
            " (select r.time from recent r where r.size = s.size order by r.rowid limit 1) as time,"
            " s.size as size,"
            " (select o.item from own o where o.item = s.id order by o.rowid limit 1) as item"
            " from seeded s order by s.rowid;\n" +
            select + "\n";
        hvtest::WriteFile(gHome + "/script.sql", script);
        // The database is in memory, so each call starts without tables from an earlier one.
        hvtest::RunResult r =
            hvtest::RunProgram("/usr/bin/sqlite3", {":memory:", ".read " + gHome + "/script.sql"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    /* progress calls by the stage that was running: the last marker traced before each */
    std::map<std::string, int> progressByStage() const {
        // The texts are parts of the library's trace lines, so rewording those lines means
        // changing them here too. If a line held two of them, the later entry would decide the
        // stage.
        const std::vector<std::pair<std::string, std::string>> markers = {
            {"Going to get it from its table provider", "fetch"},
            {"with records from proc", "merge"},
            {"Finished fetching table for class", "after fetch"},
            {"Begin filtering records", "filter"},
            {"Finished filtering records", "after filter"},
            {"Begin sorting records", "sort"},
            {"Finished sorting records", "done"},
        };
        std::map<std::string, int> calls;
        std::string stage = "before";
        std::istringstream in(trace());
        for (std::string line; std::getline(in, line);) {
            if (line.find("Progress call") != std::string::npos) {
                // A stage can come round again, as each table is fetched and merged in turn, and
                // its calls add up. For example, a fetch marker, two progress lines, a merge
                // marker and one progress line give fetch 2 and merge 1.
                calls[stage]++;
                continue;
            }
            for (const auto& [marker, name] : markers)
                if (line.find(marker) != std::string::npos)
                    stage = name;
        }
        return calls;
    }

    // gtest builds a new fixture for each test, so each one has a machine, home and traces of its
    // own.
    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(RepProduce, JoinedFilteredSortedRecordsEqualWhatSqliteGivesForTheSameRows) {
    // The class name is written in a different case from its nice name, so the lookup has to
    // ignore case.
    ASSERT_EQ(produce("mode produce\nclass items WITH owners\nformat %ID %NAME %OWNER::12 %TIME\n"
                      "sort %OWNER %SIZE- %ID\ninclude %SIZE >= 100 AND %ID < 5500\n"
                      "exclude %NAME = n1* OR %SIZE > 950\ncondition %ID > 20\napply 1\nkeep 1\n"),
              "1")
        << output("error") << trace();
    // The class table holds the needed fields in their order, then the join key of Owners.
    EXPECT_EQ(output("needed"), "ID NAME OWNER TIME SIZE");
    // The format gives ID, NAME, OWNER and TIME, the sort adds SIZE, and the filters add nothing
    // new. RANK is used by a pre-filter, yet it isn't a column of the class table.
    EXPECT_EQ(output("fields"), "ID NAME OWNER TIME SIZE ITEM");
    // The possible fields follow the order of the tables in the join. The SIZE of recent isn't
    // listed again, because Seeded already supplies that name.
    EXPECT_EQ(output("possible"), "ID\nNAME\nSIZE\nITEM\nOWNER\nRANK\nTIME\n");
    // A record stays if it passes the include filter and the condition and doesn't match the
    // exclude filter: size 950 can stay but 951 goes, and ID 21 can stay but 20 goes. Only
    // Seeded's columns are used, so a missing owner or time can't make both this text and its
    // negation null, which would lose the row from both comparisons.
    const std::string where =
        "(size >= 100 and id < 5500) and not (name glob 'n1*' or size > 950) and (id > 20)";
    // SQLite sorts nulls first. The leading "owner is null" is 0 for rows with an owner and 1 for
    // the others, which moves records with an Unknown owner to the end, where the report puts
    // them.
    const std::string expected = sqlite("select id, name, owner, time, size, item from joined where " +
                                        where + " order by owner is null, owner, size desc, id;");
    const std::string records = output("records");
    // This guards against both sides being equal merely because they are empty or nearly so.
    ASSERT_GT(records.size(), 1000u);
    EXPECT_EQ(records, expected);
    // Some records found no owner and some no time: the merge left them Unknown.
    EXPECT_NE(records.find("|?|"), std::string::npos);
    EXPECT_EQ(output("count"), std::to_string(std::count(records.begin(), records.end(), '\n')));
    // The removed records were kept, in table order.
    EXPECT_EQ(output("filtered"), sqlite("select id, name, owner, time, size, item from joined where not (" +
                                         where + ") order by rowid;"));
    EXPECT_GT(std::stoll(output("time")), 1700000000ll);
    // Stored came once from the reports database; the second statement used the local table.
    EXPECT_EQ(providerSaid("Started srecord send for table 'Stored' OK"), 1) << providerTrace();
    EXPECT_NE(trace().find("Table 'recent' is a local table. Has all needed fields so use it."),
              std::string::npos);
    EXPECT_NE(trace().find("Done filtering of local table."), std::string::npos);
    const std::vector<std::string> given = tasks();
    for (const std::string table : {"seeded", "owners"})
        EXPECT_EQ(std::count(given.begin(), given.end(), "21 " + table), 1) << table;
    // Progress came from inside the fetch, the merges, the filtering and the sort.
    std::map<std::string, int> calls = progressByStage();
    // A stage without any calls reads as 0 from the map and so fails the check.
    for (const char* stage : {"fetch", "merge", "filter", "sort", "after fetch", "after filter"})
        EXPECT_GT(calls[stage], 0) << stage;
}

TEST_F(RepProduce, FieldModeAsksProvidersOnlyForFieldLists) {
    ASSERT_EQ(produce("mode fields\nclass Items with owners\n"), "0") << trace();
    EXPECT_EQ(output("fields"), "ID NAME SIZE ITEM OWNER RANK TIME");
    std::vector<std::string> given = tasks();
    // The order in which the providers are asked isn't part of what is tested, so it is sorted
    // away.
    std::sort(given.begin(), given.end());
    EXPECT_EQ(given, (std::vector<std::string>{"22 Owners", "22 Seeded"}));
    // Stored is served by the reports database manager, which doesn't write to the seeded
    // providers' task log, so its trace is checked instead.
    EXPECT_EQ(providerSaid("Replying to get table fields task for table 'Stored' - success = 'TRUE'"), 1)
        << providerTrace();
    EXPECT_EQ(providerSaid("Received get table task"), 0);
    EXPECT_TRUE(hvtest::LinesStartingWith(gHome + "/seeded.rec", "init").empty());
}

TEST_F(RepProduce, AClassWhoseLastStatementIsNotResultFailsInBothModes) {
    EXPECT_EQ(produce("mode fields\nclass dangling\n"), "1");
    EXPECT_NE(
        trace().find("Get fields op for class 'dangling' failed becuase last table is not result table"),
        std::string::npos);
    // The second run spells the class differently, and the trace repeats the spelling of the
    // request, so each run's message can be told from the other's.
    EXPECT_EQ(produce("mode table\nclass Dangling\n"), "1");
    EXPECT_NE(
        trace().find("Get fields op for class 'Dangling' failed becuase last table is not result table"),
        std::string::npos);
    EXPECT_NE(trace().find("Failed to produce table of records for class 'Dangling'"), std::string::npos);
}

TEST_F(RepProduce, NeededFieldsComeFromFormatSortAndFiltersInThatOrder) {
    // Format on NAME, sort on SIZE, include on NAME and ID: NAME, SIZE, ID.
    ASSERT_EQ(produce("mode produce\nclass Items with owners\nformat %NAME\nsort %SIZE\n"
                      "include %NAME = n2* AND %ID < 300\n"),
              "1")
        << output("error");
    EXPECT_EQ(output("needed"), "NAME SIZE ID");
    EXPECT_EQ(output("fields"), "NAME SIZE ID ITEM");
    // Ordering by size and then rowid means that records of equal size must keep their table
    // order, so the report's sort has to be stable.
    EXPECT_EQ(output("records"),
              sqlite("select name, size, id, item from joined where name glob 'n2*' and id < 300 "
                     "order by size, rowid;"));
}

TEST_F(RepProduce, FailuresToWorkOutFieldsComeBeforeAnyTableIsFetched) {
    struct Case {
        std::string request;
        std::string error;
    };
    // Each entry breaks one part of the request and expects the message for that part. In the last
    // one the condition ends in a dangling AND and is refused even though apply is 0, so filters
    // are checked whether or not they will be used.
    const std::vector<Case> cases = {
        {"format no fields here\n",
         "Failed to work out fields required by report (No fields specified for report)"},
        {"format %ID\ncondition %NOSUCH = 1\n", "Failed to work out fields required by report (Cannot "
                                                "interpret fields required for condition filter)"},
        {"format %ID\nexclude %ID = 1 OR %NOSUCH = 2\n",
         "Failed to work out fields required by report (Cannot interpret fields required for exclude "
         "filter)"},
        {"format %ID\nsort %NOSUCH-\n",
         "Failed to work out fields required by report (Cannot interpret fields required to sort report)"},
        {"format %ID %NOSUCH\n",
         "Failed to work out fields required by report (Cannot interpret fields required to output report)"},
        {"format %ID\ncondition %ID = 1 AND\napply 0\n", "Invalid filters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(produce("mode produce\nclass Items with owners\n" + c.request), "0") << c.request;
        EXPECT_EQ(output("error"), c.error) << c.request;
        // Only the field lists of RepControlAlloc were asked for.
        for (const std::string& task : tasks())
            EXPECT_EQ(task.substr(0, 3), "22 ") << c.request;
    }
    // One check after the loop covers all the cases, because this trace keeps growing, while the
    // task log is emptied for each run and has to be checked inside it.
    EXPECT_EQ(providerSaid("Received get table task"), 0);
}

TEST_F(RepProduce, TheConditionIsAppliedOnlyWithTheFlag) {
    const std::string base =
        "mode produce\nclass Items with owners\nformat %ID\nsort %ID\ncondition %ID < 10\n";
    ASSERT_EQ(produce(base + "apply 0\n"), "1") << output("error");
    // With the condition left out, every seeded row comes through, including those without an
    // owner or a time: the join never drops a row.
    EXPECT_EQ(output("count"), std::to_string(kSeedRows));
    ASSERT_EQ(produce(base + "apply 1\n"), "1") << output("error");
    // The report itself needs only ID. SIZE and ITEM are in the records because the joins with
    // recent and Owners match on them.
    EXPECT_EQ(output("records"), sqlite("select id, size, item from joined where id < 10 order by id;"));
}

} // namespace
