// The page store, the filter and the purges in-process, on a fresh home: fresh pages as
// python3's struct reads them, page switches at the page size, the page number recovered
// from the pages when LogNum is lost, a record that meets no reserve page, damaged records,
// the filter rules in a table, purges by time, by page count and the purge override.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/timer.h"
#include "coretest.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "logdaemon/logdhandlers.h"
#include "logdaemon/logdpages.h"
#include "logdaemon/logdpurge.h"

namespace {

/* record - a raw record of exactly size bytes (at least 19), stamped t */
std::string record(size_t size, int32_t t, const std::string& cls = "Test", int level = 32) {
    // With the default class the parts around the text take 27 bytes: 12 of head, 7 for the
    // client, 5 for the class, 1 length byte and 2 closing bytes. A size of 100 therefore leaves
    // 73 letters of text. The subtraction is unsigned, so a size below that sum would wrap instead
    // of going negative.
    std::string client = "client";
    size_t text = size - 12 - (client.size() + 1) - (cls.size() + 1) - 1 - 2;
    std::string r(2, '\0');
    r.resize(12);
    // The head is packed little-endian with no padding: size at byte 0, time at 2, log id at 6,
    // level at 10. The size counts the whole record including these 12 bytes, which is what lets a
    // reader step from one record to the next.
    hv::PutLe16(&r[0], uint16_t(size));
    hv::PutLe32(&r[2], uint32_t(t));
    hv::PutLe32(&r[6], 4242);
    r[10] = char(level);
    r[11] = 1;
    // Each length byte counts one more than the characters that follow, so "client" is stored as 7
    // and an empty string would be 1. The client's length byte is at offset 12, which the damage
    // test relies on.
    r.push_back(char(client.size() + 1));
    r += client;
    r.push_back(char(cls.size() + 1));
    r += cls;
    r.push_back(char(text + 1));
    r += std::string(text, 'x');
    r.push_back(0); /* no arguments */
    r.push_back(1); /* no object */
    return r;
}

bool append(const std::string& r) {
    return LogdAppendRecord(reinterpret_cast<const uint8_t*>(r.data()), int32_t(r.size())) == 1;
}

// A missing file gives -1, which differs from each size the tests expect, so an absent page fails
// the comparison instead of passing as an empty one.
off_t sizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

bool present(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Each test gets its own temporary home. The machine configuration is written in the constructor,
// before SetUp initialises the context; a test then calls start() with the settings it wants.
class Pages : public hvtest::CoreTest {
protected:
    Pages() { home_.write("config/configure.cfg", "[Machine]\nName=testhost\n"); }
    void SetUp() override {
        /* The kinds' templates live as long as the process: made before the count starts. */
        ASSERT_EQ(ContextInitialize(), 1);
        ASSERT_TRUE(LogdRegisterTemplates());
        hvtest::CoreTest::SetUp();
    }
    // The settings must be on disk before LogdPagesConfigure runs, and the store is started only
    // after that. A failed assertion here leaves start() alone: the test is marked failed, but its
    // body still goes on.
    void start(const std::string& knobs = "") {
        home_.write("config/logdaemon.cfg", "[Logdaemon]\n" + knobs);
        ASSERT_TRUE(LogdPagesConfigure());
        ASSERT_TRUE(LogdPagesStart());
    }
    void TearDown() override {
        // The current page is closed before the base class does its own teardown, so the store no
        // longer holds it open when the leftovers are counted.
        LogdCloseCurrentPage();
        hvtest::CoreTest::TearDown();
    }
    std::string page(int n) const { return home_.file("logs/log-" + std::to_string(n)); }
    /* The header as python3's struct module reads it: magic, end, start, first, last. */
    std::string pyHeader(int n) const {
        // A second, independent reader keeps the page code from being checked only against itself.
        // The format '<4sIIii' is little-endian without padding: 4 + 4 * 4 = 20 bytes, the whole
        // header. On a shorter or missing page python fails and prints no header line, so the
        // comparison fails too.
        hvtest::RunResult r = hvtest::RunProgram(
            "/usr/bin/python3", {"-c",
                                 "import struct,sys\n"
                                 "m,e,s,f,l=struct.unpack('<4sIIii',open(sys.argv[1],'rb').read(20))\n"
                                 "print(m.decode(),e,s,f,l)",
                                 page(n)});
        return r.out;
    }
    // The result is empty both for a page without records and for one that cannot be opened. A
    // test that expects an empty page should therefore check elsewhere that the page is there.
    std::vector<int32_t> times(int n) const {
        std::vector<int32_t> out;
        LogdReaderT* reader = LogdReaderNew();
        std::string path = page(n);
        if (LogdOpenPageForReading(reader, path.c_str(), LOGD_READ_ONLY)) {
            LogdRecordT r{};
            // A negative result ends the loop, whether the data is used up or a damaged size stops
            // the reader.
            while (LogdReadNextRecord(reader, &r) >= 0)
                out.push_back(r.time);
        }
        LogdReaderFree(&reader);
        return out;
    }

    hvtest::TempHome home_;
};

TEST_F(Pages, AFreshStoreHasPageZeroAndItsReserveOfTheDefaultSize) {
    start();
    EXPECT_EQ(sizeOf(page(0)), 262144);
    EXPECT_EQ(sizeOf(page(1)), 262144);
    EXPECT_EQ(hvtest::ReadFile(home_.file("logs/LogNum")), "0\n");
    // With no records, end and start both point just behind the 20-byte header, and both times
    // hold the largest 32-bit value, so an empty page can be told from one with real times.
    EXPECT_EQ(pyHeader(0), "R5GT 20 20 2147483647 2147483647\n");
    std::string bytes = hvtest::ReadFile(page(1));
    EXPECT_EQ(bytes.find_first_not_of('\0', 20), std::string::npos) << "zeros after the header";
    // The first record sets both time fields.
    ASSERT_TRUE(append(record(100, 1700000000)));
    // The end moves by the record's size, 20 + 100 = 120, and the 50-byte record then takes it to
    // 170. The first time stays put while the last time follows the newest record.
    EXPECT_EQ(pyHeader(0), "R5GT 120 20 1700000000 1700000000\n");
    ASSERT_TRUE(append(record(50, 1700000005)));
    EXPECT_EQ(pyHeader(0), "R5GT 170 20 1700000000 1700000005\n");
}

TEST_F(Pages, TheFourthRecordOfThreeHundredBytesGoesToTheNextThousandBytePage) {
    start("Pagesize=1000\n");
    EXPECT_EQ(sizeOf(page(0)), 1000);
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(append(record(300, 1700000000 + i)));
    // The three records end at 20 + 3 * 300 = 920 and a fourth would need 1220, so it moves on.
    // The page left behind carries its full size of 1000 as end of data, yet the reader must still
    // return just three records and not take the 80 unused bytes for a fourth.
    EXPECT_EQ(pyHeader(0), "R5GT 1000 20 1700000000 1700000002\n");
    EXPECT_EQ(times(0), (std::vector<int32_t>{1700000000, 1700000001, 1700000002}));
    EXPECT_EQ(times(1), (std::vector<int32_t>{1700000003}));
    EXPECT_EQ(pyHeader(1), "R5GT 320 20 1700000003 1700000003\n");
    EXPECT_EQ(hvtest::ReadFile(home_.file("logs/LogNum")), "1\n");
    EXPECT_EQ(sizeOf(page(2)), 1000) << "a new reserve";
    // The listing skips LogNum, the empty reserve, a backup's copy and what is no page.
    home_.write("logs/log-notes", "not a page");
    home_.write("logs/other", "R5GT");
    // This copy holds a valid page with records, so its name alone must keep it out of the
    // listing.
    hvtest::WriteFile(home_.file("logs/log-0_temp"), hvtest::ReadFile(page(0))); /* a backup's copy */
    ListO* list = nullptr;
    ASSERT_TRUE(LogdListPages(&list, LogdLogDirectory()));
    std::vector<std::string> names;
    // The names are taken in list order and compared as a sequence, so the test also fixes the
    // order of the listing: page 0 before page 1.
    for (ListNodeO* n = list->first; n != nullptr; n = n->next)
        names.push_back(ObjGetString(static_cast<LogdLogFileO*>(n->item)->path));
    ObjRelease(&list);
    EXPECT_EQ(names, (std::vector<std::string>{page(0), page(1)}));
}

TEST_F(Pages, ARecordLargerThanAPageGrowsIt) {
    start("Pagesize=1000\n");
    ASSERT_TRUE(append(record(1500, 1700000000)));
    EXPECT_EQ(times(0), (std::vector<int32_t>{1700000000}));
    // The page grows to just what is needed, 20 + 1500 = 1520 bytes. It stays page 0, because
    // moving to the next page of 1000 bytes would not make the record fit either.
    EXPECT_EQ(sizeOf(page(0)), 1520);
    EXPECT_EQ(LogdCurrentPageNumber(), 0);
}

TEST_F(Pages, WithoutReservePageTheCurrentPageGrowsAndTheReserveIsTriedAgain) {
    start("Pagesize=1000\n");
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(append(record(300, 1700000000 + i)));
    // The reserve is gone, and it cannot be made again while its name is a directory.
    ASSERT_EQ(unlink(page(1).c_str()), 0);
    // A directory under the reserve's name makes creating the file fail even for root, which a
    // permission bit would not do.
    ASSERT_EQ(mkdir(page(1).c_str(), 0755), 0);
    // Page 0 is filled to 920 of 1000 bytes, so this record would normally switch pages. With no
    // reserve to switch to, it and the next one must land in page 0 beyond its normal size.
    ASSERT_TRUE(append(record(300, 1700000003)));
    ASSERT_TRUE(append(record(300, 1700000004)));
    EXPECT_EQ(times(0), (std::vector<int32_t>{1700000000, 1700000001, 1700000002, 1700000003, 1700000004}))
        << "nothing lost";
    EXPECT_EQ(LogdCurrentPageNumber(), 0) << "the page number stays";
    // Once the reserve can be made, the next switch moves on.
    ASSERT_EQ(rmdir(page(1).c_str()), 0);
    // Removing the directory is enough: the append itself makes the missing page and switches to
    // it, without a restart of the store.
    ASSERT_TRUE(append(record(300, 1700000005)));
    EXPECT_EQ(LogdCurrentPageNumber(), 1);
    EXPECT_EQ(times(1), (std::vector<int32_t>{1700000005}));
    EXPECT_EQ(times(0).size(), 5u);
}

TEST_F(Pages, ALostPageNumberIsFoundAgainFromThePagesLosingNothing) {
    start("Pagesize=1000\n");
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(append(record(300, 1700000000 + i)));
    // At three records a page, ten records fill pages 0 to 2 with nine and leave the tenth in page
    // 3.
    ASSERT_EQ(LogdCurrentPageNumber(), 3);
    LogdCloseCurrentPage();
    // The number file is removed only after the page is closed, so the next start has nothing but
    // the pages to go by.
    ASSERT_EQ(unlink(home_.file("logs/LogNum").c_str()), 0);
    ASSERT_TRUE(LogdPagesStart());
    EXPECT_EQ(LogdCurrentPageNumber(), 3);
    EXPECT_EQ(hvtest::ReadFile(home_.file("logs/LogNum")), "3\n");
    // The new record must follow the one already in page 3. If the recovery made the page anew or
    // picked another number, one of the ten earlier records would be missing from the counts
    // below.
    ASSERT_TRUE(append(record(300, 1700000010)));
    EXPECT_EQ(times(3), (std::vector<int32_t>{1700000009, 1700000010}));
    EXPECT_EQ(times(0).size() + times(1).size() + times(2).size(), 9u);
    // A LogNum that cannot be read is the same as none; a fresh directory starts at 0.
    LogdCloseCurrentPage();
    home_.write("logs/LogNum", "garbage\n");
    ASSERT_TRUE(LogdPagesStart());
    EXPECT_EQ(LogdCurrentPageNumber(), 3);
}

TEST_F(Pages, ReadersStopAtDamagedSizesAndSkipDamagedInnerLengths) {
    start();
    ASSERT_TRUE(append(record(100, 1700000000)));
    std::string bad = record(100, 1700000001);
    // Only the inner length is broken: 200 does not fit into a record of 100 bytes. The outer size
    // is intact, so the reader can still find the third record behind it.
    bad[12] = char(200); /* a client length beyond the record */
    ASSERT_TRUE(append(bad));
    ASSERT_TRUE(append(record(100, 1700000002)));
    EXPECT_EQ(times(0), (std::vector<int32_t>{1700000000, 1700000002})) << "the damaged record is skipped";
    // A size that runs past the end of data ends the page's data.
    LogdCloseCurrentPage();
    std::string bytes = hvtest::ReadFile(page(0));
    // The second record starts at 20 + 100 = 120, where its size now reads 5000. It would end at
    // 5120, well inside the file of 262144 bytes but past the end of data at 320, so the end of
    // data has to be the limit. The intact third record is lost with it, since its start can no
    // longer be derived.
    hv::PutLe16(&bytes[120], 5000);
    hvtest::WriteFile(page(0), bytes);
    EXPECT_EQ(times(0), (std::vector<int32_t>{1700000000}));
}

/* ---- The filter ---- */

struct FilterCase {
    const char* name;
    // For start, end and job, -1 switches the test off; a minimum of 0 lets each level in the
    // table through.
    int32_t start, end, minimum, operatorOnly, job;
    std::vector<std::string> classes; /* "-" alone: no list */
    std::vector<std::string> clients; /* "-" alone: no list */
    bool session;                     /* filter on the record's own session */
    bool passes;
};

ListO* strings(const std::vector<std::string>& items) {
    // No list and an empty list are different requests, hence the "-" marker. In the table an
    // empty class list passes nothing, while an empty client list passes the record.
    if (items.size() == 1 && items[0] == "-")
        return nullptr;
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& s : items) {
        ObjStringO* o = ObjStringNew(s.c_str());
        ListAddLastItem(list, o);
        // Gives up the reference from ObjStringNew, so that releasing the list later leaves no
        // string behind to be counted as a leak.
        ObjRelease(&o);
    }
    return list;
}

TEST_F(Pages, TheFilterTestsInOrder) {
    UniqueT session{};
    ASSERT_EQ(UniqueCreateSessionId(&session, 4711, 1, 1), 1);
    LogSetClass("Job");
    void* object = nullptr;
    // The level carries the operator flag: 80 | 0x80 is 208. The "level above" case shows that the
    // flag must be taken off before comparing, because 208 would pass a minimum of 81 while 80
    // does not.
    ASSERT_TRUE(LogMessageWithContextObject(&object, 5, 80 | 0x80, &session, nullptr, "text"));
    LogSetTimeStamp(object, 1000);
    LogdRecordT r{};
    ASSERT_TRUE(LogdParseRecord(LogGetRawImage(object), LogGetRecordSize(object), &r));
    // The client depends on the machine's configuration, so it is taken from the parsed record and
    // not written into the table.
    std::string client = r.client;
    // Each row changes one condition against "everything", so a failure names its rule. Both time
    // limits are inclusive. A class matches when the record's class is the beginning of the listed
    // name, with case counted: "Jobs" passes a record of class "Job", while "Jo" and "job" do not.
    const FilterCase cases[] = {
        {"everything", -1, -1, 0, 0, -1, {"-"}, {"-"}, false, true},
        {"start after", 1001, -1, 0, 0, -1, {"-"}, {"-"}, false, false},
        {"start at", 1000, -1, 0, 0, -1, {"-"}, {"-"}, false, true},
        {"end before", -1, 999, 0, 0, -1, {"-"}, {"-"}, false, false},
        {"end at", -1, 1000, 0, 0, -1, {"-"}, {"-"}, false, true},
        {"level above", -1, -1, 81, 0, -1, {"-"}, {"-"}, false, false},
        {"level at", -1, -1, 80, 0, -1, {"-"}, {"-"}, false, true},
        {"operator only", -1, -1, 0, 1, -1, {"-"}, {"-"}, false, true},
        {"session", -1, -1, 0, 0, -1, {"-"}, {"-"}, true, true},
        {"job", -1, -1, 0, 0, 4711, {"-"}, {"-"}, false, true},
        {"other job", -1, -1, 0, 0, 4712, {"-"}, {"-"}, false, false},
        {"empty classes", -1, -1, 0, 0, -1, {}, {"-"}, false, false},
        {"prefix class", -1, -1, 0, 0, -1, {"Jobs"}, {"-"}, false, true},
        {"case of class", -1, -1, 0, 0, -1, {"job"}, {"-"}, false, false},
        {"shorter class", -1, -1, 0, 0, -1, {"Jo"}, {"-"}, false, false},
        {"second class", -1, -1, 0, 0, -1, {"Media", "Job"}, {"-"}, false, true},
        {"empty clients", -1, -1, 0, 0, -1, {"-"}, {}, false, true},
        {"other client", -1, -1, 0, 0, -1, {"-"}, {"elsewhere"}, false, false},
        {"own client", -1, -1, 0, 0, -1, {"-"}, {client}, false, true},
    };
    for (const FilterCase& c : cases) {
        ListO* classes = strings(c.classes);
        ListO* clients = strings(c.clients);
        LogdRequestEntriesO* request =
            LogBuildRequest(0, nullptr, 0, c.start, c.end, c.session ? &session : nullptr, c.job, c.minimum,
                            classes, clients, c.operatorOnly, nullptr, 0);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(LogdFilterPasses(request->filter, &r), c.passes ? 1 : 0) << c.name;
        ObjRelease(&request);
        ObjRelease(&classes);
        ObjRelease(&clients);
    }
    // A record of another session, and one without any.
    UniqueT other{};
    // The job number is the same 4711 and only the next number differs, so the session test must
    // compare more than the job.
    ASSERT_EQ(UniqueCreateSessionId(&other, 4711, 2, 1), 1);
    LogdRequestEntriesO* request =
        LogBuildRequest(0, nullptr, 0, -1, -1, &other, -1, 0, nullptr, nullptr, 0, nullptr, 0);
    EXPECT_EQ(LogdFilterPasses(request->filter, &r), 0);
    LogdRecordT plain{};
    std::string raw = record(100, 1000);
    ASSERT_TRUE(LogdParseRecord(reinterpret_cast<const uint8_t*>(raw.data()), 100, &plain));
    // The raw record carries no object and so no session. A filter on a session must reject it
    // rather than treat the missing value as a match.
    EXPECT_EQ(LogdFilterPasses(request->filter, &plain), 0);
    ObjRelease(&request);
    ObjRelease(&object);
}

/* ---- Purges ---- */

TEST_F(Pages, APurgeAfterEveryRecordDeletesThePagesWithRecordsAndMakesTheCurrentPageAnew) {
    start("Pagesize=1000\n");
    for (int i = 0; i < 7; i++)
        ASSERT_TRUE(append(record(300, 1700000000 + i)));
    ASSERT_EQ(LogdCurrentPageNumber(), 2);
    // The outputs start at -1, so a purge that leaves one of them unset cannot pass for one that
    // reports 0.
    int32_t files = -1, entries = -1;
    int64_t bytes = -1;
    ASSERT_TRUE(PurgeLogs(1800000000, &files, &bytes, &entries));
    EXPECT_EQ(files, 2) << "pages 0 and 1; the current page made anew is not counted";
    // Two deleted pages of 1000 bytes each. Records that vanish with a whole page are not counted
    // as entries, which is why that number stays 0.
    EXPECT_EQ(bytes, 2000);
    EXPECT_EQ(entries, 0);
    EXPECT_FALSE(present(page(0)));
    EXPECT_FALSE(present(page(1)));
    EXPECT_EQ(pyHeader(2), "R5GT 20 20 2147483647 2147483647\n");
    EXPECT_EQ(sizeOf(page(3)), 1000);
    EXPECT_EQ(hvtest::ReadFile(home_.file("logs/LogNum")), "2\n");
    EXPECT_TRUE(hvtest::Traced("I seem to have deleted ALL my logfiles."));
    // The page made anew has to be usable at once: the next record must become its first one,
    // under the same page number.
    ASSERT_TRUE(append(record(300, 1800000001)));
    EXPECT_EQ(times(2), (std::vector<int32_t>{1800000001}));
}

TEST_F(Pages, APurgeBeforeEveryRecordChangesNothingAndAPartialPurgeMovesTheStart) {
    start("Pagesize=1000\n");
    // The times are ten seconds apart: page 0 holds ...00, ...10 and ...20, page 1 holds ...30 and
    // ...40. A limit of ...15 thus falls between two records of one page.
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(append(record(300, 1700000000 + 10 * i)));
    std::string before0 = hvtest::ReadFile(page(0)), before1 = hvtest::ReadFile(page(1));
    int32_t files = -1, entries = -1;
    int64_t bytes = -1;
    ASSERT_TRUE(PurgeLogs(1600000000, &files, &bytes, &entries));
    EXPECT_EQ(files, 0);
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(hvtest::ReadFile(page(0)), before0);
    EXPECT_EQ(hvtest::ReadFile(page(1)), before1);
    // Records before 1700000015 go: the first two of page 0.
    ASSERT_TRUE(PurgeLogs(1700000015, &files, &bytes, &entries));
    EXPECT_EQ(files, 0);
    EXPECT_EQ(entries, 2);
    // The page is not rewritten: only its start moves over the two purged records, 20 + 2 * 300 =
    // 620, and the first time becomes that of the remaining record. No file is deleted, so files
    // stays 0.
    EXPECT_EQ(pyHeader(0), "R5GT 1000 620 1700000020 1700000020\n");
    EXPECT_EQ(times(0), (std::vector<int32_t>{1700000020}));
}

TEST_F(Pages, ThePageCountPurgeKeepsTheNewestPagesCountingTheReserve) {
    start("Pagesize=100\nAuto purge when log page size exceed pages=5\n");
    // A page of 100 bytes holds one record of 60, since a second would need 140. The 21 records
    // therefore fill pages 0 to 20, and page 21 is the reserve.
    for (int i = 0; i < 21; i++)
        ASSERT_TRUE(append(record(60, 1700000000 + i)));
    ASSERT_EQ(LogdCurrentPageNumber(), 20);
    LogdPageCountPurge();
    // Five pages are kept and the empty reserve is one of them, so 17 to 21 stay and 0 to 16 go.
    for (int n = 0; n <= 21; n++)
        EXPECT_EQ(present(page(n)), n >= 17) << n;
    // A threshold below 2 would take the current page: it purges nothing.
    home_.write("config/logdaemon.cfg",
                "[Logdaemon]\nPagesize=100\nAuto purge when log page size exceed pages=1\n");
    LogdPageCountPurge();
    EXPECT_TRUE(present(page(17)));
}

TEST_F(Pages, ThePurgeOverrideKeepsTheProtectedDays) {
    time_t now = 1700000000;
    struct tm tm {};
    // Two protected days mean going back three times 86400 seconds, from 1700000000 to 1699740800,
    // and then down to local midnight. The partly elapsed days at both ends thus cannot cut into
    // the protected ones.
    time_t limit = now - 3 * 86400;
    localtime_r(&limit, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // Lets mktime decide whether daylight saving applies at that midnight, which may differ from
    // the hour localtime_r was asked about.
    tm.tm_isdst = -1;
    int32_t dayStart = int32_t(mktime(&tm));
    EXPECT_EQ(LogdPurgeLimit(int32_t(now), 2, int32_t(now)), dayStart);
    EXPECT_EQ(LogdPurgeLimit(1600000000, 2, int32_t(now)), 1600000000) << "an earlier time stays";
    EXPECT_EQ(LogdPurgeLimit(int32_t(now), 0, int32_t(now)), int32_t(now)) << "no override";
}

TEST_F(Pages, DumpNamesAreBareNames) {
    // A dot inside a name is fine, but a slash, the two directory names and the empty name are
    // refused, so a dump name cannot lead out of the dump directory.
    const struct {
        const char* name;
        bool bare;
    } cases[] = {{"x", true},   {"x.hlg", true}, {"../x", false}, {"a/b", false},
                 {"..", false}, {".", false},    {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(LogdIsBareName(c.name), c.bare ? 1 : 0) << c.name;
}

TEST_F(Pages, AnAgePurgeOfZeroDaysTakesEverythingOlderThanTheCheck) {
    start("Pagesize=1000\nSelect auto purge type=Exceeds log age\nAuto purge pages older than=0\n");
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(append(record(300, 1700000000 + i)));
    // The purge is called directly with the null context its alarm would pass. Page 0 goes as a
    // whole, while page 1 is the current page and so is emptied instead of removed.
    LogdAgePurge(nullptr);
    EXPECT_FALSE(present(page(0)));
    EXPECT_EQ(times(1), std::vector<int32_t>{}) << "the current page made anew";
    EXPECT_EQ(LogdCurrentPageNumber(), 1);
    // During a backup of the log files the age purge leaves everything.
    ASSERT_TRUE(append(record(300, 1700000010)));
    LogdSetPurgeAllowed(0);
    LogdAgePurge(nullptr);
    EXPECT_EQ(times(1), std::vector<int32_t>{1700000010});
    // The permission is state of the process, not of this home, so it is given back before other
    // tests run.
    LogdSetPurgeAllowed(1);
    // The first purge set its next alarm, which never fires here.
    EXPECT_EQ(TimrResetAlarm(LogdAgePurge, nullptr), 1);
}

TEST_F(Pages, BinaryDumpsGetTheirExtensionTextDumpsKeepTheirNames) {
    /* Locale texts and the screen's kinds stay cached for the process's life: objects are
     * still counted, pool blocks not. */
    checkBlocks_ = false;
    start();
    ASSERT_TRUE(append(record(100, 1700000000)));
    const struct {
        const char* name;
        int32_t type;
        const char* file;
    } cases[] = {{"x", LOGD_DUMP_BINARY, "binary/x.hlg"},
                 {"y.HLG", LOGD_DUMP_BINARY, "binary/y.HLG"},
                 {"z.txt", LOGD_DUMP_BINARY, "binary/z.txt.hlg"},
                 {"t", LOGD_DUMP_TEXT, "text/t"},
                 {"u.hlg", LOGD_DUMP_TEXT, "text/u.hlg"}};
    // The extension is added to binary dumps only, and only when the name does not already end in
    // it, whatever the case: "y.HLG" stays, "z.txt" becomes "z.txt.hlg".
    for (const auto& c : cases) {
        char* text = nullptr;
        EXPECT_EQ(DumpLogs(c.name, c.type, nullptr, &text), 1) << c.name;
        EXPECT_STREQ(text, "Exported logs to file successfully");
        // The message text is handed over to the caller and must be freed in each round, or it
        // would be left behind.
        MemFree(&text);
        EXPECT_TRUE(present(home_.file(std::string("logs/dumps/") + c.file))) << c.file;
    }
    // A binary dump has the page format: the record, then the closing one, end of data = size.
    std::vector<int32_t> dumped;
    LogdReaderT* reader = LogdReaderNew();
    std::string path = home_.file("logs/dumps/binary/x.hlg");
    ASSERT_TRUE(LogdOpenPageForReading(reader, path.c_str(), LOGD_READ_ONLY));
    // Unlike a page of the store, a dump has no unused space behind its records.
    EXPECT_EQ(int64_t(LogdReaderHeader(reader)->endOfData), int64_t(sizeOf(path)));
    EXPECT_EQ(LogdReaderHeader(reader)->firstTime, 1700000000);
    LogdRecordT r{};
    while (LogdReadNextRecord(reader, &r) >= 0)
        dumped.push_back(r.logId);
    LogdReaderFree(&reader);
    EXPECT_EQ(dumped, (std::vector<int32_t>{4242, 100753}));
    ListO* names = nullptr;
    ASSERT_TRUE(LogdListDumps(&names));
    // Five dumps were written, but the listing counts only the three in the binary directory.
    EXPECT_EQ(names->count, 3);
    ObjRelease(&names);
}

} // namespace
