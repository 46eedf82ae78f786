// The job history file: the scan over records laid out as the plug-in writes them (length
// word, time word, serialised record), its filters and damaged files, and the purge of old
// jobs with their produced reports, also while another process appends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/filestream.h"
#include "core/filesys.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "coretest.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "repphist.h"

namespace {

namespace fs = std::filesystem;

/* One job of a test history: title, time, the produced reports it names. */
struct Job {
    std::string title;
    // Seconds as time() counts them, but signed: the scan test uses -50.
    int32_t time;
    // A name such as "t%20200101120000%000%jobs" carries its date after the first percent sign.
    // The first eight digits, 20200101, name the directory under reports/produced.
    std::vector<std::string> reports;
};

/* The record bytes of a job, as the writer lays them out. */
std::string recordBytes(const Job& job) {
    ReppHistoricReportJobInfoO* record = nullptr;
    EXPECT_EQ(ObjCreate(&record, ReppHistoricReportJobInfoO, REPP_HISTORIC_REPORT_JOB_INFO_MAGIC,
                        REPP_HISTORIC_REPORT_JOB_INFO_FORMAT, MemGetDefaultPoolId()),
              1);
    record->title = StrDuplicateIntoPool(job.title.c_str(), MemGetDefaultPoolId());
    record->time = job.time;
    // Job id, instance and phase are the same in each record; the tests tell records apart by
    // title and time.
    record->jobId = 7;
    record->instance = 3;
    record->phase = 1;
    ListCreateFromPool(&record->components, REPP_HISTORIC_COMPONENT_INFO_MAGIC, MemGetDefaultPoolId());
    for (const std::string& name : job.reports) {
        ReppHistoricComponentInfoO* component = RepPNewHistoricComponent(name.c_str());
        ListPushLastItem(record->components, &component);
    }
    ObjBufferDescriptorT* descriptor = nullptr;
    ObjBufferDescriptorCreate(&descriptor, nullptr, 0, 0);
    unsigned char head[4];
    // The time is put in front of the serialised record as four little-endian bytes, passed as the
    // custom head. It is the same value as record->time.
    hv::PutLe32(head, uint32_t(job.time));
    EXPECT_EQ(ObjSerializeToBufferCustomHead(record, descriptor, 4, head, 1), 1);
    void* buffer = nullptr;
    int32_t used = 0;
    ObjBufferDescriptorGetBuffer(&buffer, &used, descriptor);
    // Copies the bytes out with their length, since they may contain zeros and the buffer is freed
    // with its descriptor on the next line.
    std::string out(static_cast<const char*>(buffer), size_t(used));
    ObjBufferDescriptorFree(&descriptor);
    ObjRelease(&record);
    return out;
}

// What the callback gathers. A negative stopAfter means that it never asks the scan to stop.
struct Seen {
    std::vector<std::string> titles;
    int stopAfter = -1;
};

int32_t collect(ReppHistoricReportJobInfoO* record, void* cookie) {
    auto* seen = static_cast<Seen*>(cookie);
    seen->titles.push_back(record->title != nullptr ? record->title : "(null)");
    // Returning 0 stops the scan and 1 lets it go on. With stopAfter 2 the first title gives 1 and
    // the second gives 0, so exactly two are gathered.
    return seen->stopAfter >= 0 && int(seen->titles.size()) >= seen->stopAfter ? 0 : 1;
}

class ReportHistory : public hvtest::CoreTest {
protected:
    ReportHistory() {
        checkBlocks_ = false;
        traceLevel_ = 3;
        // Points the reports directory into the temporary home, so that scans and purges work on
        // this test's own files.
        home_.write("config/configure.cfg", "[Directories]\nReports=" + home_.file("reports") + "\n");
        fs::create_directories(home_.file("reports"));
    }
    std::string history() const { return home_.file("reports/jobhistory.bin"); }
    // Rewrites the setting that decides the purge's cut-off, so it has to be called before
    // PurgeOldProdJobs. With 5 days a job at kOld, ten days back, is removed and one at kNow
    // stays.
    void keepDays(int days) const {
        home_.write("config/reports.cfg", "[Reports]\nReportsKeepDuration=" + std::to_string(days) + "\n");
    }
    /* Writes the history and the produced report files its jobs name. */
    void write(const std::vector<Job>& jobs, bool withReports = true) const {
        std::string bytes;
        for (const Job& job : jobs) {
            bytes += recordBytes(job);
            if (!withReports)
                continue;
            for (const std::string& name : job.reports) {
                // A name without a percent sign has no date and so no directory. It gets no files
                // but stays in the history record, which is how the purge test brings in a
                // malformed name.
                const size_t mark = name.find('%');
                if (mark == std::string::npos)
                    continue;
                const std::string date = name.substr(mark + 1, 8);
                // Each produced report is a pair of files of the same name, one under control and
                // one under records. The purge is expected to remove both.
                home_.write("reports/produced/" + date + "/control/" + name, "c");
                home_.write("reports/produced/" + date + "/records/" + name, "r");
            }
        }
        // The history is written as a whole, replacing the earlier one. Produced files of earlier
        // calls are not removed.
        home_.write("reports/jobhistory.bin", bytes);
    }
    Seen scan(const char* title = nullptr, int32_t start = 0, int32_t end = 0,
              int32_t* result = nullptr) const {
        Seen seen;
        // The defaults, no title and 0 for both times, select each record, so scan() gives the
        // whole history.
        const int32_t scanned = RepPScanJobHistory(title, start, end, collect, &seen);
        if (result != nullptr)
            *result = scanned;
        return seen;
    }
    std::vector<std::string> producedFiles() const {
        std::vector<std::string> files;
        const std::string root = home_.file("reports/produced");
        // Directories are listed as well as files, so a date directory left behind empty shows up
        // as a difference. The list is sorted because the iterator promises no order.
        if (fs::exists(root))
            for (const auto& entry : fs::recursive_directory_iterator(root))
                files.push_back(fs::relative(entry.path(), root).string());
        std::sort(files.begin(), files.end());
        return files;
    }
    hvtest::TempHome home_;
};

// Taken once at program start, so the times in a test keep fixed distances. kOld lies 10 * 86400 =
// 864000 seconds earlier.
const int32_t kNow = int32_t(time(nullptr));
const int32_t kOld = kNow - 10 * 86400;

TEST_F(ReportHistory, ScanFiltersByTitleAndSignedTime) {
    write({{"Daily", 100, {}}, {"weekly", -50, {}}, {"DAILY", 300, {}}, {"Other", 200, {}}}, false);
    struct Case {
        const char* title;
        int32_t start, end;
        std::vector<std::string> expected;
    };
    // Titles match without regard to case, and a null or empty title matches all. Both ends of the
    // time range count: 200 to 300 takes the records at exactly 200 and 300. Results come in file
    // order, not in time order.
    const Case cases[] = {
        {nullptr, 0, 0, {"Daily", "weekly", "DAILY", "Other"}},
        {"", 0, 0, {"Daily", "weekly", "DAILY", "Other"}},
        {"daily", 0, 0, {"Daily", "DAILY"}},
        {nullptr, -100, 150, {"Daily", "weekly"}}, /* -50 lies inside: compared as signed */
        {nullptr, 200, 300, {"DAILY", "Other"}},
        {"daily", 150, 400, {"DAILY"}},
        {"none", 0, 0, {}},
    };
    for (const Case& c : cases) {
        int32_t result = 0;
        Seen seen = scan(c.title, c.start, c.end, &result);
        EXPECT_EQ(result, 1) << (c.title != nullptr ? c.title : "(null)") << " " << c.start;
        EXPECT_EQ(seen.titles, c.expected) << (c.title != nullptr ? c.title : "(null)") << " " << c.start;
    }
    Seen stopped;
    stopped.stopAfter = 2;
    // A scan ended by its callback returns 0, like a failed one, so callers cannot tell the two
    // apart by the result alone.
    EXPECT_EQ(RepPScanJobHistory(nullptr, 0, 0, collect, &stopped), 0);
    EXPECT_EQ(stopped.titles.size(), 2u);
}

TEST_F(ReportHistory, ScanRefillsAcrossTheBuffer) {
    /* Records of ~40 kB: several straddle each 1,000,000-byte refill. */
    std::vector<Job> jobs;
    for (int i = 0; i < 60; i++)
        jobs.push_back({std::to_string(i) + std::string(40000, 'x'), 1000 + i, {}});
    // Sixty records of just over 40,000 bytes make about 2.4 million, so the buffer has to be
    // filled at least three times. The number at the start of each title would reveal a lost,
    // repeated or swapped record.
    write(jobs, false);
    // Guards the test itself: were the buffer made larger, the scan might no longer need the
    // refills that are tested here.
    ASSERT_GT(fs::file_size(history()), 2u * REPP_HISTORY_BUFFER_SIZE);
    int32_t result = 0;
    Seen seen = scan(nullptr, 0, 0, &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(seen.titles.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); i++)
        EXPECT_EQ(seen.titles[i], jobs[i].title);
    EXPECT_TRUE(hvtest::TracedContaining("unprocessed bytes to start of buffer"));
}

TEST_F(ReportHistory, DamagedFilesFailTheScan) {
    // An intact record stands before each damaged tail, so a case shows both that earlier records
    // are still delivered and that the scan then fails.
    const std::string good = recordBytes({"first", 10, {}});
    auto word = [](uint32_t value) {
        std::string out(4, '\0');
        hv::PutLe32(out.data(), value);
        return out;
    };
    struct Case {
        const char* what;
        std::string tail;
    };
    // The length word counts itself and the time word. The last case is therefore consistent in
    // size, 4 + 4 + 8 = 16, and fails only on its content. In "length past the end" the word
    // claims 5000 bytes where just 28 remain.
    const Case cases[] = {
        {"length word 4", word(4) + word(10)},
        {"length word 0", word(0) + word(10) + std::string(8, 'z')},
        {"ends inside a record", good.substr(0, good.size() - 3)},
        {"length past the end", word(5000) + word(10) + std::string(20, 'z')},
        {"record longer than the buffer",
         word(REPP_HISTORY_BUFFER_SIZE + 16) + std::string(REPP_HISTORY_BUFFER_SIZE + 12, 'z')},
        {"bytes that are no record", word(16) + word(10) + std::string(8, '\x7f')},
    };
    for (const Case& c : cases) {
        home_.write("reports/jobhistory.bin", good + c.tail);
        // Starts as 1, so that the 0 expected below has to come from the scan.
        int32_t result = 1;
        // A length of 0 would not move the scan forward, and one that accepted it would go round
        // for ever. The time limit catches slow progress as well.
        const auto began = std::chrono::steady_clock::now();
        Seen seen = scan(nullptr, 0, 0, &result);
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(seen.titles, std::vector<std::string>{"first"}) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20)) << c.what;
    }
    // A missing history is a failure too, not an empty history.
    fs::remove(history());
    int32_t result = 1;
    scan(nullptr, 0, 0, &result);
    EXPECT_EQ(result, 0);
}

TEST_F(ReportHistory, AHistoryPastFourGibibytesIsReadToItsEnd) {
    /* Two records, then a hole that takes the file past 4 GiB: a size taken in 32 bits wraps to
       the records' length, and a scan that stops there would report the whole file read. The
       hole's zeros are no record, so a scan that goes on fails on them. */
    write({{"first", 10, {}}, {"second", 20, {}}}, false);
    const uint64_t records = fs::file_size(history());
    // The new size is 2^32 + records, whose lower 32 bits are just records. On file systems with
    // sparse files the added range takes up almost no disk space.
    fs::resize_file(history(), (uint64_t(1) << 32) + records);
    int32_t result = 1;
    Seen seen = scan(nullptr, 0, 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.titles, (std::vector<std::string>{"first", "second"}));
    // Shows that the scan failed on the zeros after the records, and not already when it opened or
    // measured the file.
    EXPECT_TRUE(hvtest::TracedContaining("Failed to process job history buffer"));
}

TEST_F(ReportHistory, PurgeRemovesOldJobsAndTheirReports) {
    // Reports a and b share the date 20200101 and c has the next day, so two date directories have
    // to go. The malformed name stands between a and b, and b must be removed in spite of it.
    const std::string a = "tmplA%20200101120000%000%jobs", b = "tmplB%20200101130000%001%jobs";
    const std::string c = "tmplC%20200102120000%000%jobs", bad = "nodelimiter";
    write({{"one", kOld - 20, {a, bad, b}}, {"two", kOld - 10, {}}, {"three", kOld, {c}}});
    // With nothing kept, the three jobs, all about ten days old, lie before the cut-off.
    keepDays(0);
    EXPECT_EQ(PurgeOldProdJobs(), 1);
    // The history remains as an empty file; it is not deleted, and a scan of a missing file would
    // fail.
    EXPECT_EQ(fs::file_size(history()), 0u);
    EXPECT_FALSE(fs::exists(home_.file("reports/jobhistory.tmp")));
    /* find reports/produced -type f: nothing is left, and the emptied date directories went */
    hvtest::RunResult found =
        hvtest::RunProgram("/usr/bin/find", {home_.file("reports/produced"), "-type", "f"});
    EXPECT_EQ(found.out, "");
    // The search above looks at files only; this list includes directories, so it also proves that
    // the emptied ones are gone.
    EXPECT_EQ(producedFiles(), std::vector<std::string>{});
    EXPECT_TRUE(hvtest::TracedContaining("delimiter problem in nodelimiter"));
}

TEST_F(ReportHistory, PurgeKeepsWhatIsNotOlderThanTheCutOff) {
    const std::string old1 = "t%20200101120000%000%jobs", old2 = "t%20200101130000%000%jobs";
    // Because this report stays, the shared directory 20200101 must survive while the two older
    // reports in it are removed.
    const std::string kept = "t%20200101140000%000%jobs"; /* same date as the purged ones */
    keepDays(5);
    struct Case {
        const char* what;
        std::vector<Job> jobs;
        std::vector<std::string> titles; /* the history afterwards */
        std::vector<std::string> files;  /* the produced files afterwards */
    };
    const std::vector<std::string> keptFiles = {"20200101", "20200101/control", "20200101/control/" + kept,
                                                "20200101/records", "20200101/records/" + kept};
    // The second case puts the old job between two newer ones. A purge that cut the file at the
    // first job to keep would leave "b" in the history.
    const Case cases[] = {
        {"old then new",
         {{"a", kOld, {old1}}, {"b", kOld + 1, {old2}}, {"c", kNow, {kept}}},
         {"c"},
         keptFiles},
        {"new, old, new: out of order",
         {{"a", kNow, {kept}}, {"b", kOld, {old1, old2}}, {"c", kNow + 5, {}}},
         {"a", "c"},
         keptFiles},
    };
    for (const Case& c : cases) {
        // The history is replaced by write, but produced files of the previous case would stay and
        // spoil the comparison.
        fs::remove_all(home_.file("reports/produced"));
        write(c.jobs);
        EXPECT_EQ(PurgeOldProdJobs(), 1) << c.what;
        EXPECT_EQ(scan().titles, c.titles) << c.what;
        EXPECT_EQ(producedFiles(), c.files) << c.what;
    }
}

TEST_F(ReportHistory, NothingToPurgeLeavesTheFileByteForByte) {
    keepDays(5);
    write({{"a", kNow - 100, {}}, {"b", kNow, {}}}, false);
    const std::string before = hvtest::ReadFile(history());
    /* A jobhistory.tmp that a failed purge left behind never reaches the history. */
    home_.write("reports/jobhistory.tmp", recordBytes({"stale", kNow, {}}));
    // Having nothing to remove counts as success, 1, and the history must not be changed by it.
    EXPECT_EQ(PurgeOldProdJobs(), 1);
    home_.write("reports/before", before);
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {history(), home_.file("reports/before")}).status, 0);
    EXPECT_TRUE(hvtest::TracedContaining("Nothing was purged"));

    // Now one record does have to go, so the history is rewritten. The stale record has the time
    // kNow and would pass the cut-off, so it would show up here if old content of the temporary
    // file were carried over.
    write({{"old", kOld - 100, {}}, {"b", kNow, {}}}, false);
    EXPECT_EQ(PurgeOldProdJobs(), 1);
    EXPECT_EQ(scan().titles, std::vector<std::string>{"b"});
}

TEST_F(ReportHistory, FailedScanLeavesTheHistoryAsItWas) {
    keepDays(5);
    std::string bytes = recordBytes({"old", kOld, {}}) + recordBytes({"new", kNow, {}});
    std::string broken(8, '\0');
    // A length of 4 is too short even for the length and time words, so the scan fails at this
    // point.
    hv::PutLe32(broken.data(), 4);
    home_.write("reports/jobhistory.bin", bytes + broken);
    EXPECT_EQ(PurgeOldProdJobs(), 0);
    // The old job before the damage was already due for removal, yet it must still be there: a
    // purge changes the history only after a complete scan.
    EXPECT_EQ(hvtest::ReadFile(history()), bytes + broken);
    fs::remove(history());
    EXPECT_EQ(PurgeOldProdJobs(), 0);
    EXPECT_TRUE(hvtest::TracedContaining("so no purge."));
}

/* appendRecords - a second process appending through the history's lock, as a job does */
void appendRecords(const std::string& path, int count) {
    for (int i = 0; i < count; i++) {
        // Each round writes an old and a current record in a single call. The old ones give the
        // purges running meanwhile something to remove, and the current ones must all survive.
        const std::string bytes = recordBytes({"old" + std::to_string(i), kOld, {}}) +
                                  recordBytes({"kept" + std::to_string(i), kNow, {}});
        // Opened and closed in each round, which leaves gaps between the appends where a purge can
        // get in.
        FileStreamO* stream = nullptr;
        // _exit ends the child at once, without the exit handlers and unflushed output copied from
        // the test process. The codes 2 and 3 tell a failed open from a failed write.
        if (FileStreamOpen(&stream, path.c_str(), FILE_MODE_APPEND | FILE_MODE_BINARY) != 1)
            _exit(2);
        if (FileStreamWrite(stream, bytes.data(), int32_t(bytes.size())) != 1)
            _exit(3);
        FileStreamClose(&stream);
    }
}

TEST_F(ReportHistory, RecordsAppendedDuringAPurgeSurvive) {
    keepDays(5);
    std::vector<Job> jobs;
    // Old records from the start give even the first purge a history to rewrite.
    for (int i = 0; i < 300; i++)
        jobs.push_back({"seed" + std::to_string(i), kOld, {}});
    write(jobs, false);
    constexpr int kAppends = 200;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        appendRecords(history(), kAppends);
        _exit(0);
    }
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child is still running, so purges follow one
    // another for as long as it appends. Their results are not checked here; what counts is the
    // history at the end.
    while (waitpid(child, &status, WNOHANG) == 0)
        PurgeOldProdJobs();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The child may have appended old records after the last purge of the loop, so one more is
    // needed before the comparison.
    EXPECT_EQ(PurgeOldProdJobs(), 1);
    std::vector<std::string> expected;
    for (int i = 0; i < kAppends; i++)
        expected.push_back("kept" + std::to_string(i));
    // Compares all 200 titles in order, so a record lost, doubled or moved by a purge during an
    // append makes the test fail.
    EXPECT_EQ(scan().titles, expected);
}

} // namespace
