// The store of produced reports: names against GNU date, reading back, refusing names that do
// not decode, storing within one second, storing killed at random points, and the day locks
// against a second process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "hv/bytes.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "reports/repclass.h"
#include "reports/repcontrol.h"
#include "reports/repparams.h"
#include "reports/repprod.h"
#include "reports/repproduced.h"
#include "reports/repvalues.h"
#include "replang.h"
#include "repstore.h"
#include "reptest.h"

namespace {

namespace fs = std::filesystem;
using reptest::LocalMoment;

// The class list gets two entries: "backups", with a class file to load, and "a%b", whose id
// contains the separator of the stored names. The second is there to test that a name is split at
// its first three separators only.
class ProducedTest : public reptest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        addClass("backups", "Backups");
        addClass("a%b", "Odd");
        writeReportsFile("classes/backups", "%NICENAME = \"Backups\"\nselect x\n");
    }
    std::string produced(const std::string& relative) const { return reportsDir() + "/produced/" + relative; }
};

TEST_F(ProducedTest, AReportIsStoredUnderItsNameAndReadsBackWithOrWithoutRecords) {
    setDomainTime(LocalMoment(2007, 3, 3, 14, 5, 9));
    RepControlO* control = makeControl({3, 1, 2}, {-4});
    // The last argument is stored with the report and read back below as conditionApplied.
    const std::string name = store("Weekly", control, 1);
    // The parts are the base name, the local time as 14 digits, the output type as three digits
    // and the id of the class, which is "backups" and not the nice name "Backups".
    EXPECT_EQ(name, "Weekly%20070303140509%001%backups");
    EXPECT_TRUE(fs::is_regular_file(produced("20070303/control/" + name)));
    EXPECT_TRUE(fs::is_regular_file(produced("20070303/records/" + name)));
    EXPECT_TRUE(fs::exists(produced("20070303.lck")));
    /* The caller's control keeps its records. */
    EXPECT_EQ(column(control->classTable->records), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(column(control->filteredOut), (std::vector<std::string>{"-4"}));
    ObjRelease(&control);

    RepProducedReportO* report = nullptr;
    // With 1 as last argument the records are read along with the control, both those that passed
    // the filter and those filtered out. With 0, as further down, the class table is there but its
    // record list is null.
    ASSERT_EQ(RepReConstructProducedReport(&report, name.c_str(), 1), 1);
    EXPECT_EQ(report->conditionApplied, 1);
    EXPECT_STREQ(report->control->params->include, "N > 0");
    EXPECT_EQ(column(report->control->classTable->records), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(column(report->control->filteredOut), (std::vector<std::string>{"-4"}));
    ObjRelease(&report);

    ASSERT_EQ(RepReConstructProducedReport(&report, name.c_str(), 0), 1);
    ASSERT_NE(report->control->classTable, nullptr);
    EXPECT_EQ(report->control->classTable->records, nullptr);
    ObjRelease(&report);

    RepStoredRecordsO* records = nullptr;
    // Reads the records file by itself, without building a control.
    ASSERT_EQ(RepReConstructProducedRecords(&records, name.c_str()), 1);
    EXPECT_EQ(column(records->records), (std::vector<std::string>{"3", "1", "2"}));
    ObjRelease(&records);

    RepProducedReportInfoO* info = nullptr;
    ASSERT_EQ(RepDecodeProducedFileName(&info, name.c_str(), reportsDir().c_str()), 1);
    EXPECT_STREQ(info->baseName, "Weekly");
    // The stamp in the name is local time, and decoding must lead back to the same instant.
    EXPECT_EQ(info->storedTime, LocalMoment(2007, 3, 3, 14, 5, 9));
    EXPECT_EQ(info->outputType, 1);
    EXPECT_STREQ(info->className, "backups");
    EXPECT_STREQ(info->niceName, "Backups");
    ObjRelease(&info);

    // Deleting removes the control file and the records file. A second delete and a later read
    // both have to report failure.
    ASSERT_EQ(RepDeleteProducedReport(name.c_str()), 1);
    EXPECT_FALSE(fs::exists(produced("20070303/control/" + name)));
    EXPECT_FALSE(fs::exists(produced("20070303/records/" + name)));
    EXPECT_EQ(RepDeleteProducedReport(name.c_str()), 0);
    EXPECT_EQ(RepReConstructProducedReport(&report, name.c_str(), 1), 0);
}

TEST_F(ProducedTest, StampsAgreeWithDateAndDecodeBackForRandomInstants) {
    // The fixed seed gives the same instants on each run, so a failure can be repeated.
    replang::Random random(36);
    std::vector<int32_t> instants;
    std::string input;
    for (int i = 0; i < 300; ++i) {
        // The upper bound stays a day below the greatest 32-bit time, so that adding or
        // subtracting an hour in the checks below does not overflow near the top.
        instants.push_back(int32_t(random.next(0x7fffffffu - 86400)));
        // A number after @ is read by date as seconds since 1970. The file has one instant per
        // line, in the order of the vector.
        input += "@" + std::to_string(instants.back()) + "\n";
    }
    /* Clock changes are where a hand-made conversion goes wrong. */
    for (int32_t edge : {LocalMoment(2021, 3, 28, 1, 59, 59), LocalMoment(2021, 3, 28, 3, 0, 0),
                         LocalMoment(2021, 10, 31, 2, 30, 0) + 3600})
        for (int32_t d : {-1, 0, 1}) {
            instants.push_back(edge + d);
            input += "@" + std::to_string(edge + d) + "\n";
        }
    home_.write("instants", input);
    // date gets the same time zone that the test itself uses, otherwise the two would differ by
    // the offset and not by a mistake.
    const std::vector<std::string> stamps = reptest::Lines(
        reptest::RunTool("/bin/date", {"-f", home_.file("instants"), "+%Y%m%d%H%M%S"}, {{"TZ", kZone}}));
    // Stamps and instants are paired by index, so a line that date skipped would shift all later
    // pairs.
    ASSERT_EQ(stamps.size(), instants.size());
    RepControlO* control = makeControl({1});
    for (size_t i = 0; i < instants.size(); ++i) {
        SCOPED_TRACE(instants[i]);
        // Storing writes files, so a tenth of the instants is enough for it. Decoding, which needs
        // no stored file, is checked for all.
        if (i % 10 == 0) { /* storing names the report by the same stamp */
            setDomainTime(instants[i]);
            EXPECT_EQ(store("R", control), "R%" + stamps[i] + "%001%backups");
        }
        // The class part is "a%b". It must come out whole, so the rest after the third separator
        // counts as the class even when it holds another one.
        const std::string name = "R%" + stamps[i] + "%002%a%b";
        RepProducedReportInfoO* info = nullptr;
        ASSERT_EQ(RepDecodeProducedFileNameWithClassList(&info, name.c_str(), classes_), 1);
        /* In the hour repeated in autumn the stamp names two moments; either is right. */
        const int32_t back = info->storedTime;
        EXPECT_TRUE(back == instants[i] || back == instants[i] - 3600 || back == instants[i] + 3600);
        // When decoding chose the other of the two moments, that moment must still print as the
        // same stamp. This keeps the allowance of an hour above from hiding a plain error of one
        // hour.
        if (back != instants[i]) {
            const std::time_t other = back;
            char text[32];
            std::strftime(text, sizeof text, "%Y%m%d%H%M%S", std::localtime(&other));
            EXPECT_EQ(text, stamps[i]);
        }
        EXPECT_STREQ(info->className, "a%b");
        EXPECT_STREQ(info->niceName, "Odd");
        EXPECT_EQ(info->outputType, 2);
        ObjRelease(&info);
    }
    ObjRelease(&control);
}

TEST_F(ProducedTest, NamesThatDoNotDecodeAreRefusedBeforeAnyFileIsTouched) {
    setDomainTime(LocalMoment(2007, 3, 3, 14, 5, 9));
    RepControlO* control = makeControl({1});
    // One report that is stored properly. Its control file is the source of the planted copies and
    // must outlive all the refused calls.
    const std::string good = store("Weekly", control);
    ObjRelease(&control);
    /* A stored file under each bad name proves that nothing reads or deletes it. */
    const struct {
        const char* name;
        // Part of the expected message is enough, since it is looked up with TracedContaining. The
        // list covers a missing separator, a type out of range or with two digits, a stamp that is
        // short, holds a letter or names 30 February, and a class or base name that would lead out
        // of the directory.
        const char* trace;
    } cases[] = {
        {"Weekly", "Missing end of base name marker in produced report name 'Weekly'"},
        {"Weekly%20070303140509%007%backups", "Bad output type 7 in produced report name"},
        {"Weekly%20070303140509%01%backups", "Bad output type"},
        {"Weekly%2007030314050%001%backups", "Invalid date/time"},
        {"Weekly%20070230140509%001%backups", "Invalid date/time"},
        {"Weekly%2007030314050x%001%backups", "Invalid date/time"},
        {"Weekly%20070303140509%001%", "Missing class"},
        {"Weekly%20070303140509%001%..", "Bad class"},
        {"Weekly%20070303140509%001%x/../../backups", "Bad class"},
        {"../x%20070303140509%001%backups", "Bad base name"},
        {"Weekly%20070303140509", "Missing end of date marker"},
        {"Weekly%20070303140509%001", "Missing end of output type marker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share a message, such as "Bad class", so traces of the case before must be
        // gone.
        hvtest::TracedLines().clear();
        RepProducedReportInfoO* info = nullptr;
        // Both ways of decoding have to agree, the one with a class list in memory and the one
        // that is given the reports directory. Neither may leave an info object behind.
        EXPECT_EQ(RepDecodeProducedFileNameWithClassList(&info, c.name, classes_), 0);
        EXPECT_EQ(RepDecodeProducedFileName(&info, c.name, reportsDir().c_str()), 0);
        EXPECT_EQ(info, nullptr);
        EXPECT_TRUE(hvtest::TracedContaining(c.trace));
        // The copy is a readable control file in the right day directory. What follows must
        // therefore fail because of the name and not because a file is missing.
        const std::string planted = produced("20070303/control/") + c.name;
        // A name with a slash cannot be a single file in the directory, so nothing is planted for
        // it.
        if (std::string(c.name).find('/') == std::string::npos)
            fs::copy_file(produced("20070303/control/" + good), planted);
        RepProducedReportO* report = nullptr;
        EXPECT_EQ(RepReConstructProducedReport(&report, c.name, 0), 0);
        RepStoredRecordsO* records = nullptr;
        EXPECT_EQ(RepReConstructProducedRecords(&records, c.name), 0);
        // Here a failing result alone would not be enough; the check below makes sure that the
        // planted file is still there.
        EXPECT_EQ(RepDeleteProducedReport(c.name), 0);
        if (std::string(c.name).find('/') == std::string::npos) {
            EXPECT_TRUE(fs::exists(planted));
        }
    }
    EXPECT_TRUE(fs::exists(produced("20070303/control/" + good)));
}

TEST_F(ProducedTest, StoringNeedsRecordsAKnownClassAndAUsableBase) {
    setDomainTime(LocalMoment(2007, 3, 3, 14, 5, 9));
    char* name = nullptr;
    RepControlO* control = makeControl({1});
    // The list is held here while the control is without it and put back before the next checks,
    // so that it is released with the control and not lost.
    ListO* records = control->classTable->records;
    control->classTable->records = nullptr;
    EXPECT_EQ(RepSerialiseProducedReport(&name, "Weekly", control, classes_, 0), 0);
    EXPECT_TRUE(hvtest::Traced("Wont serialise report control object - records not produced"));
    control->classTable->records = records;
    // A percent sign in the base name would end it too early on decoding, "We" instead of
    // "We%ekly", and a slash would make a path of it.
    for (const char* base : {"We%ekly", "a/b"})
        EXPECT_EQ(RepSerialiseProducedReport(&name, base, control, classes_, 0), 0) << base;
    RepParamsSetClass(control->params, "Unknown");
    EXPECT_EQ(RepSerialiseProducedReport(&name, "Weekly", control, classes_, 0), 0);
    EXPECT_TRUE(hvtest::Traced("Cannot find info on class 'Unknown' when serializing produced reports"));
    // None of the failed calls may have set the name.
    EXPECT_EQ(name, nullptr);
    // Holds when the directory was never made as well as when it is there but empty.
    EXPECT_FALSE(fs::exists(produced("20070303/control")) && !fs::is_empty(produced("20070303/control")));
    // Takes away the source of the domain time. The class is set back to a known one, so that the
    // missing time is the reason for the failure.
    gtHvContext.process.serverTimeArea = nullptr;
    RepParamsSetClass(control->params, "Backups");
    EXPECT_EQ(RepSerialiseProducedReport(&name, "Weekly", control, classes_, 0), 0);
    EXPECT_TRUE(hvtest::Traced("Cannot get tarn time!"));
    ObjRelease(&control);
}

TEST_F(ProducedTest, TwoReportsStoredInOneSecondBothKeepTheirOwnRecords) {
    // The last second of a day, so that moving on by one second also changes the day.
    setDomainTime(LocalMoment(2007, 3, 3, 23, 59, 59));
    RepControlO* first = makeControl({1, 2});
    // Other numbers and another count than the first report, so that records stored under the
    // wrong name would be noticed.
    RepControlO* second = makeControl({7, 8, 9});
    const std::string a = store("Weekly", first);
    const std::string b = store("Weekly", second);
    ObjRelease(&first);
    ObjRelease(&second);
    EXPECT_EQ(a, "Weekly%20070303235959%001%backups");
    /* The next free second is on the next day, in that day's directory. */
    EXPECT_EQ(b, "Weekly%20070304000000%001%backups");
    EXPECT_TRUE(fs::exists(produced("20070304/records/" + b)));
    for (const auto& [name, expected] : {std::pair{a, std::vector<std::string>{"1", "2"}},
                                         std::pair{b, std::vector<std::string>{"7", "8", "9"}}}) {
        // Each name has to lead to its own records, also for the report that was moved to the next
        // day.
        RepProducedReportO* report = nullptr;
        ASSERT_EQ(RepReConstructProducedReport(&report, name.c_str(), 1), 1) << name;
        EXPECT_EQ(column(report->control->classTable->records), expected);
        ObjRelease(&report);
    }
}

TEST_F(ProducedTest, StoringKilledAtRandomPointsLeavesOnlyWholeReports) {
    setDomainTime(LocalMoment(2007, 3, 3, 14, 5, 9));
    std::vector<int> many;
    // With 300 records a report takes longer to write, which gives the kill more chances to land
    // in the middle of it.
    for (int i = 0; i < 300; ++i)
        many.push_back(i);
    RepControlO* control = makeControl(many, {-1, -2});
    replang::Random random(7);
    for (int round = 0; round < 250; ++round) {
        // The child stores reports without end, under names such as K3x0 and K3x1 that no other
        // round uses. It returns 1 when a store fails, which the exit status below would reveal.
        const int pid = hvtest::StartChild([&] {
            for (int i = 0;; ++i)
                if (!store(("K" + std::to_string(round) + "x" + std::to_string(i)).c_str(), control).size())
                    return 1;
        });
        ASSERT_GT(pid, 0);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::microseconds(random.next(30000));
        // Spins instead of sleeping, because a sleep may last much longer than asked and the kill
        // is to fall anywhere within 30 milliseconds.
        while (std::chrono::steady_clock::now() < deadline) {
        }
        kill(pid, SIGKILL);
        // The status 128 + SIGKILL, which is 137, means that the child was still storing when it
        // was killed. A status of 1 would mean that a store had failed, perhaps because an earlier
        // round left something in the way.
        EXPECT_EQ(hvtest::WaitExit(pid), 128 + SIGKILL);
    }
    ObjRelease(&control);
    int whole = 0;
    for (const auto& day : fs::directory_iterator(produced(""))) {
        // The lock files lie beside the day directories and are passed over.
        if (!day.is_directory())
            continue;
        // A report exists from the moment its control file has its name. From then on its records
        // must be complete too, so going through the control files and reading each report with
        // its records is sufficient.
        for (const auto& entry : fs::directory_iterator(day.path() / "control")) {
            const std::string name = entry.path().filename();
            if (name[0] == '.')
                continue; /* an unfinished temporary file, never a report */
            SCOPED_TRACE(name);
            RepProducedReportO* report = nullptr;
            ASSERT_EQ(RepReConstructProducedReport(&report, name.c_str(), 1), 1);
            // Counting both lists shows a records file that was cut short, even if it could be
            // read.
            EXPECT_EQ(report->control->classTable->records->count, 300);
            EXPECT_EQ(report->control->filteredOut->count, 2);
            ObjRelease(&report);
            ++whole;
        }
    }
    // Were each child killed before its first report was finished, the loop above would have
    // checked nothing. This rules that out.
    EXPECT_GT(whole, 0);
}

/* A stored report of N 1..9, include "%N > 5" and sort by N descending, re-read with its records. */
class ReProcessTest : public ProducedTest {
protected:
    void SetUp() override {
        ProducedTest::SetUp();
        setDomainTime(LocalMoment(2007, 3, 3, 14, 5, 9));
        // The split and the order are made by hand to match the filter and the sort set below, so
        // that re-processing with the same parameters finds nothing to do.
        RepControlO* control = makeControl({9, 8, 7, 6}, {5, 4, 3, 2, 1});
        RepParamsSetInclude(control->params, "%N > 5");
        RepParamsSetSort(control->params, "%N-");
        // Lies five minutes before the time of storing, as a report is produced first and stored
        // afterwards.
        control->productionTime = LocalMoment(2007, 3, 3, 14, 0, 0);
        name_ = store("Weekly", control);
        ObjRelease(&control);
        ASSERT_EQ(RepReConstructProducedReport(&report_, name_.c_str(), 1), 1);
        // Drops the traces of storing and reading, so that the tests see those of the
        // re-processing alone.
        hvtest::TracedLines().clear();
    }
    void TearDown() override {
        ObjRelease(&report_);
        ProducedTest::TearDown();
    }
    // Borrowed from report_. Tests change its parameters and then call reProcess, which has to
    // notice the difference.
    RepControlO* control() const { return report_->control; }
    // The name leads to the parameters as they were stored. Those in the control are compared with
    // them to decide whether to filter or sort again.
    int32_t reProcess() { return RepReProcessProducedReport(control(), name_.c_str(), 0); }

    std::string name_;
    RepProducedReportO* report_ = nullptr;
};

TEST_F(ReProcessTest, AnUnchangedParameterSetReappliesNothing) {
    ListO* records = control()->classTable->records;
    // The node itself is remembered, since equal values would not show whether the list had been
    // rebuilt.
    ListNodeO* first = records->first;
    ASSERT_EQ(reProcess(), 1);
    EXPECT_TRUE(hvtest::Traced("Filters unchanged with filtered out records, so no need to re-filter"));
    EXPECT_TRUE(hvtest::Traced("No need to re-sort records"));
    EXPECT_EQ(control()->classTable->records->first, first);
    EXPECT_EQ(column(records), (std::vector<std::string>{"9", "8", "7", "6"}));
}

TEST_F(ReProcessTest, AWiderIncludeGetsBackTheFilteredOutRecordsAsSqliteSelectsThem) {
    // 5, 4 and 3 fail the stored filter but pass this one, so they can come only from the
    // filtered-out records. The sort changes from descending to ascending as well.
    RepParamsSetInclude(control()->params, "%N > 2");
    RepParamsSetSort(control()->params, "%N");
    ASSERT_EQ(reProcess(), 1);
    EXPECT_TRUE(hvtest::Traced(
        "At least one filter changed. Have filtered out records, so combine records and re-filter"));
    EXPECT_TRUE(hvtest::Traced("Sort specs filters differ. Going to re-sort."));
    // sqlite3 gets all nine numbers and the same condition and order, so the expected result, 3 to
    // 9, does not rest on the code under test.
    const std::vector<std::string> expected = replang::Sqlite(
        home_, "create table r(n integer);\ninsert into r values (9),(8),(7),(6),(5),(4),(3),(2),(1);\n"
               "select n from r where n > 2 order by n;\n");
    EXPECT_EQ(column(control()->classTable->records), expected);
}

TEST_F(ReProcessTest, WithoutFilteredOutRecordsOnlyAChangedFilterIsApplied) {
    // Without these records a wider filter could not bring anything back. The new one is narrower,
    // and of the 9, 8, 7 and 6 at hand it keeps 9 and 8.
    ObjRelease(&control()->filteredOut);
    RepParamsSetInclude(control()->params, "%N > 7");
    ASSERT_EQ(reProcess(), 1);
    EXPECT_TRUE(hvtest::Traced("Include filter changed, no filtered out records, so re-do include filter"));
    EXPECT_TRUE(hvtest::Traced("Exclude filter unchanged, wont re-do"));
    // Removing records does not disturb the order of the others, so the unchanged sort need not be
    // applied again.
    EXPECT_TRUE(hvtest::Traced("No need to re-sort records"));
    EXPECT_EQ(column(control()->classTable->records), (std::vector<std::string>{"9", "8"}));
}

TEST_F(ProducedTest, AFilterOnNowIsEvaluatedAtTheStoredProductionTime) {
    setDomainTime(LocalMoment(2007, 3, 3, 14, 5, 9));
    RepControlO* control = makeControl({});
    // makeControl builds a table for numbers. Its fields are replaced by a single date column
    // before the records are added, as each record must match the fields.
    ObjRelease(&control->classTable->fields);
    control->classTable->fields = replang::FieldList({{"D", REP_TYPE_DATE}});
    for (const char* day : {"2007/02/20", "2007/03/01", "2007/03/02", "2007/03/03"}) {
        RepRecordO* record = replang::NewRecord({replang::Encoded(day, REP_TYPE_DATE)});
        ListPushLastItem(control->classTable->records, &record);
    }
    // now stands for this moment when the filter is evaluated, so now-2DA is 1 March 2007. The
    // record of that day passes although the production time is noon, and 20 February is left out.
    control->productionTime = LocalMoment(2007, 3, 3, 12, 0, 0);
    const std::string name = store("Dates", control);
    // Set after storing, so that it differs from the stored include filter and is applied.
    RepParamsSetInclude(control->params, "%D >= now-2DA");
    ASSERT_EQ(RepReProcessProducedReport(control, name.c_str(), 0), 1);
    EXPECT_EQ(control->classTable->records->count, 3); /* 1 to 3 March; now it would be none */
    ObjRelease(&control);
}

TEST_F(ReProcessTest, BadNewTextsFail) {
    // Each row has one bad text and leaves the other as it was stored, so the message can be tied
    // to that one.
    const struct {
        const char* include;
        const char* sort;
        const char* trace;
    } cases[] = {
        {"%N > 5", "%NOPE", "Bad new sort spec '%NOPE'"},
        {"%NOPE > 1", "%N-", "Bad new include filter '%NOPE > 1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        // Both texts are set on each round, which also undoes the bad one of the round before.
        RepParamsSetInclude(control()->params, c.include);
        RepParamsSetSort(control()->params, c.sort);
        EXPECT_EQ(reProcess(), 0);
        EXPECT_TRUE(hvtest::Traced(c.trace));
    }
    // "Weekly" has no separators and does not decode, so there is nothing stored to compare with.
    EXPECT_EQ(RepReProcessProducedReport(control(), "Weekly", 0), 0);
}

// A second process is needed because fcntl locks belong to a process and do not hold up another
// thread of the same one. The script makes the file named by its second argument once it has the
// lock, and its sleep ends it after a minute if nobody kills it.
const char kLockHolder[] = R"(
import fcntl, sys, time
f = open(sys.argv[1], 'a+')
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[2], 'w').close()
time.sleep(60)
)";

TEST_F(ProducedTest, AReadWaitsForAWriterOfItsDayButNotOfAnotherDay) {
    setDomainTime(LocalMoment(2007, 3, 3, 14, 5, 9));
    RepControlO* control = makeControl({1});
    // The two reports are stored on different days, so each has a lock file of its own:
    // 20070303.lck and 20070304.lck.
    const std::string locked = store("A", control);
    setDomainTime(LocalMoment(2007, 3, 4, 9, 0, 0));
    const std::string free = store("B", control);
    ObjRelease(&control);

    const std::string ready = home_.file("ready");
    const int holder = hvtest::StartPython(kLockHolder, {produced("20070303.lck"), ready});
    // Reading before the lock is taken would succeed at once and prove nothing, hence the wait for
    // the ready file.
    ASSERT_TRUE(hvtest::WaitFor([&] { return fs::exists(ready); }));
    // The name is taken by value, as one of the calls runs on another thread.
    auto read = [](std::string name) {
        RepProducedReportO* report = nullptr;
        const int32_t ok = RepReConstructProducedReport(&report, name.c_str(), 1);
        ObjRelease(&report);
        return ok;
    };
    // Runs on the test's own thread while the lock of 3 March is held. If the days shared one
    // lock, this read would be held up.
    EXPECT_EQ(read(free), 1);
    // launch::async forces a thread of its own. A deferred call would not start until get, and
    // wait_for would then report deferred instead of timeout.
    auto waiting = std::async(std::launch::async, read, locked);
    // After 300 milliseconds the read must still be waiting, neither done nor failed.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The system drops the locks of a process when it ends, which lets the waiting read go on.
    kill(holder, SIGKILL);
    hvtest::WaitExit(holder);
    // Ten seconds are an upper limit for a slow machine. The read must then succeed, not merely
    // stop waiting.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 1);
}

} // namespace
