// Trace files and dumps: rotation and kept files, file names, banner, copied lines, safe
// forms, server time, dump files and dump strings.
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "coretest.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

const char kTag[] = "TESTMODULE     ";

TracePositionT trace(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
TracePositionT trace(int32_t level, const char* format, ...) {
    // One counter serves all tests of the process, so the ids depend on what ran before. Tests
    // compare with the id in the entry rather than with a fixed number.
    static int32_t id = 0;
    TracePositionT position;
    va_list args;
    va_start(args, format);
    TraceMessageVa(&position, kTag, ++id, 0, level, format, args);
    va_end(args);
    return position;
}

std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(hvtest::ReadFile(path));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The text of a file line: what follows "hhmmss ".
std::string textOf(const std::string& line) {
    // Level digit, eight characters of tag, process id, id, code and time, in that order; the one
    // group captures the text. Id and code may be negative. Being static, the expression is
    // compiled once.
    static const std::regex form("^[0-4] .{8}:[0-9]{4,} +-?[0-9]+ +-?[0-9]+ [0-9]{6} (.*)$");
    std::smatch m;
    // A line of the wrong form comes back marked, so the caller's comparison fails and its message
    // shows the line.
    return std::regex_match(line, m, form) ? m[1].str() : "<not a trace line: " + line + ">";
}

// Directory iteration has no fixed order, so the names are sorted to be comparable with a list.
std::vector<std::string> names(const std::string& directory) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(directory))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A buffer of our own, standing for the slot in shared memory.
struct SmallBuffer {
    explicit SmallBuffer(int32_t capacity) : bytes(TRACE_BUFFER_HEAD + capacity, 0) {
        buffer()->capacity = capacity;
    }
    // The context keeps a plain pointer into bytes. If this buffer is still the current one,
    // tracing has to leave it before the vector frees the memory, or the next traced line would
    // write into freed storage.
    ~SmallBuffer() {
        if (TraceGetBuffer() == buffer())
            TraceSetBuffer(TRACE_PRIVATE_BUFFER);
    }
    TraceBufferT* buffer() { return reinterpret_cast<TraceBufferT*>(bytes.data()); }
    std::vector<char> bytes;
};

class TraceFiles : public hvtest::CoreTest {
protected:
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        // The machine name is cached on first use; take that block out of the leak count.
        SysLocalMachineName();
        // Has to come after the base class's SetUp and after the call above, so that the cached
        // name is part of the starting count.
        blocks_ = MemUsedCount();
        // Only the path is formed. The directory does not exist until a trace file is opened, and
        // one test asserts just that.
        traceDir = home.file("trace");
    }
    // Tracing goes back to the private buffer first, so the base class's teardown never runs with
    // a test's own buffer in place.
    void TearDown() override {
        TraceSetBuffer(TRACE_PRIVATE_BUFFER);
        hvtest::CoreTest::TearDown();
    }
    // The settings take effect when a trace file is next opened, so tests call this before
    // TraceToFileNoConfig.
    void configure(const std::string& text) { home.write("config/configure.cfg", text); }

    hvtest::TempHome home;
    std::string traceDir;
};

} // namespace

TEST_F(TraceFiles, RotationKeepsTheThreeNewestFiles) {
    configure("[Trace]\nLines per File=500\nFiles to Keep=3\n");
    ASSERT_EQ(TraceToFileNoConfig("run.log"), 1);
    for (int i = 1; i <= 5500; ++i)
        trace(TRACE_NORMAL, "line %d", i);
    // Ends the file tracing before the files are listed and read, so that no later line can change
    // them.
    TraceSetCallback(nullptr);

    // 500 counts as 1000 lines a file; each file's banner takes 9 of them, so the 5,500
    // lines fill files 000 to 005, and opening 005 removed 002.
    ASSERT_EQ(names(traceDir), (std::vector<std::string>{"run-003.log", "run-004.log", "run-005.log"}));
    for (int k = 3; k <= 5; ++k) {
        std::string path = traceDir + "/run-00" + std::to_string(k) + ".log";
        auto all = lines(path);
        // Each file holds 1000 - 9 = 991 test lines. File 003 runs from 2974 to 3964; file 005
        // starts at 4956 and ends early at 5500, so it has 9 + 545 = 554 lines.
        int first = 991 * k + 1;
        int last = std::min(991 * (k + 1), 5500);
        ASSERT_EQ(all.size(), size_t(9 + last - first + 1)) << path;
        // rfind with position 0 can match only at the start, so this is a test for a prefix.
        EXPECT_EQ(textOf(all[0]).rfind("** Halvoren Release: 'DEVELOPMENT LAMER' Built '", 0), 0u) << all[0];
        EXPECT_EQ(textOf(all[8]), "**");
        EXPECT_EQ(textOf(all[9]), "line " + std::to_string(first));
        EXPECT_EQ(textOf(all.back()), "line " + std::to_string(last));
        // Every line has the file line form, as grep judges it.
        auto grep = hvtest::RunProgram(
            "/bin/grep", {"-E", "-c", "^[0-4] .{8}:[0-9]{4,} +[0-9]+ +-?[0-9]+ [0-9]{6} ", path});
        // With -c grep prints the number of matching lines; when it equals the number of lines
        // read, none of them broke the form.
        EXPECT_EQ(grep.out, std::to_string(all.size()) + "\n");
    }
}

TEST_F(TraceFiles, FileNamesOfASeries) {
    // The series number goes before the last dot, or at the end of a name without one. Zero or a
    // negative line count turns rotation off, and the name is then used unnumbered. The name with
    // "%s" shows that a percent sign is carried over as text and not taken as a format.
    struct Case {
        const char* name;
        int linesPerFile;
        const char* first;
        const char* second; // after one rotation, "" without rotation
    } cases[] = {
        {"run.log", 1000, "run-000.log", "run-001.log"},
        {"a.b.c", 1000, "a.b-000.c", "a.b-001.c"},
        {"plain", 1000, "plain-000", "plain-001"},
        {"p%sx.t", 1000, "p%sx-000.t", "p%sx-001.t"},
        {"one.log", 0, "one.log", ""},
        {"neg.log", -5, "neg.log", ""},
    };
    for (const auto& c : cases) {
        // Clears the files of the previous case, since the check below compares the whole
        // directory listing.
        fs::remove_all(traceDir);
        configure("[Trace]\nLines per File=" + std::to_string(c.linesPerFile) + "\n");
        ASSERT_EQ(TraceToFileNoConfig(c.name), 1) << c.name;
        // With the 9 banner lines, 1000 lines overfill a first file of 1000: 991 fit and the other
        // 9 go to the second. Without rotation all 1009 stay in one file.
        for (int i = 0; i < 1000; ++i)
            trace(TRACE_NORMAL, "filler %d", i);
        TraceSetCallback(nullptr);
        std::vector<std::string> expected{c.first};
        if (*c.second)
            expected.push_back(c.second);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(traceDir), expected) << c.name;
        if (!*c.second) {
            EXPECT_EQ(lines(traceDir + "/" + c.first).size(), 1009u) << c.name;
        }
    }
}

/* A series begun again under its name, as by a process started twice in one minute, goes
 * on in the file of the first: both starts' banners and lines are there, in order. */
TEST_F(TraceFiles, ASeriesBegunAgainAppendsToTheFileItFinds) {
    configure("[Trace]\nLines per File=1000\n");
    for (const char* run : {"first start", "second start"}) {
        ASSERT_EQ(TraceToFileNoConfig("again.log"), 1);
        trace(TRACE_ALWAYS, "%s", run);
        TraceSetCallback(nullptr);
    }
    // The second start takes number 000 again and does not move on to 001.
    ASSERT_EQ(names(traceDir), std::vector<std::string>{"again-000.log"});
    std::vector<std::string> texts;
    // Keeps only banner openings and the two start lines. The cut at 21 characters is the length
    // of "** Halvoren Release: ", which drops the build details and leaves the shorter start lines
    // whole.
    for (const std::string& line : lines(traceDir + "/again-000.log"))
        if (textOf(line).rfind("** Halvoren Release: ", 0) == 0 ||
            textOf(line).find(" start") != std::string::npos)
            texts.push_back(textOf(line).substr(0, 21));
    EXPECT_EQ(texts, (std::vector<std::string>{"** Halvoren Release: ", "first start",
                                               "** Halvoren Release: ", "second start"}));
}

TEST_F(TraceFiles, BannerOpensEachFile) {
    configure("[Trace]\nLines per File=1000\n[Details]\nServer=srv7\nDescription=The box\n");
    gtHvContext.process.processId = 77;
    // Starts from a lower level, so that the rise made by opening the file can be seen in the
    // check below.
    TraceSetLevelInternal(TRACE_NORMAL);
    ASSERT_EQ(TraceToFileNoConfig("banner.log"), 1);
    EXPECT_EQ(TraceSetLevel(), TRACE_LIBVERBOSE); // raised, and kept after the banner
    TraceSetCallback(nullptr);

    auto all = lines(traceDir + "/banner-000.log");
    ASSERT_GE(all.size(), 9u);
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    char host[256] = {};
    // The array is zeroed and its last byte is never offered, so the name stays terminated even if
    // it is cut.
    gethostname(host, sizeof host - 1);
    const char* name = SysLocalMachineName();
    std::string machine = name != nullptr ? name : "(null)";
    // The rows stand in the order of the lines in the file, which is not the order of the ids: 10
    // comes before 9, and 8 is absent. The release text has its dots and plus signs escaped, since
    // a bare dot would match any character.
    struct Line {
        int id;
        std::string pattern;
    } expected[] = {
        {1, R"(\*\* Halvoren Release: 'DEVELOPMENT LAMER' Built '.+' \*\*)"},
        {2, R"(\*\* Core built on '.+' using tag '.+' \*\*)"},
        {3, R"(\*\* Running on host ')" + std::string(host) +
                R"(', Time now '[0-9]{2}:[0-9]{2}:[0-9]{2}' on '.+' \*\*)"},
        {4, R"(\*\* Host OS ')" + std::string(u.sysname) + "' version '" +
                std::regex_replace(std::string(u.release), std::regex(R"([.+])"), R"(\$&)") + "' on '" +
                u.machine + R"(' hardware \*\*)"},
        {5, R"(\*\* Server 'srv7' HVVersion 6003 HVBuildLevel 0 Description 'The box' \*\*)"},
        {6, R"(\*\* HV Process Id '77' HV System Name ')" + machine + "'"},
        {7, R"(\*\* sizeof\(long\) = '8' \*\*)"},
        {10, R"(\*\* Initial trace level 'LIBVERBOSE')"},
        {9, R"(\*\*)"},
    };
    for (size_t i = 0; i < 9; ++i) {
        char head[64];
        // The leading 0 is TRACE_ALWAYS printed one higher than its value; the banner's tag is
        // "TRACE", padded to eight characters, and its code is 0.
        snprintf(head, sizeof head, "0 TRACE   :%04ld %4d   0 ", long(getpid()), expected[i].id);
        EXPECT_EQ(all[i].substr(0, strlen(head)), head) << all[i];
        // regex_match has to cover the whole text, so anything extra before or after the pattern
        // fails too.
        EXPECT_TRUE(std::regex_match(textOf(all[i]), std::regex(expected[i].pattern))) << all[i];
    }
}

TEST_F(TraceFiles, SharedBufferLinesAreCopiedPrivateOnesAreNot) {
    configure("[Trace]\nLines per File=1000\n");
    // Traced before the file is opened, while the private buffer is current. The file must not
    // contain it, so its first line is the banner.
    trace(TRACE_NORMAL, "private line");
    ASSERT_EQ(TraceToFileNoConfig("private.log"), 1);
    TraceSetCallback(nullptr);
    auto privateLines = lines(traceDir + "/private-000.log");
    ASSERT_FALSE(privateLines.empty());
    EXPECT_EQ(textOf(privateLines[0]).rfind("** Halvoren Release:", 0), 0u);

    SmallBuffer shared(32752);
    // Has to come before the two early lines: opening a file copies what the current buffer holds
    // when that is not the private one.
    TraceSetBuffer(shared.buffer());
    trace(TRACE_NORMAL, "early one");
    trace(TRACE_NORMAL, "early two");
    ASSERT_EQ(TraceToFileNoConfig("shared.log"), 1);
    // The copied lines do not count: after the banner, 991 lines fill the first file.
    for (int i = 0; i < 991; ++i)
        trace(TRACE_NORMAL, "after %d", i);
    // The line that fills a file also opens the next one, so 001 exists without a 992nd line.
    EXPECT_TRUE(fs::exists(traceDir + "/shared-001.log"));
    TraceSetCallback(nullptr);
    auto sharedLines = lines(traceDir + "/shared-000.log");
    ASSERT_GE(sharedLines.size(), 3u);
    EXPECT_EQ(textOf(sharedLines[0]), "early one");
    EXPECT_EQ(textOf(sharedLines[1]), "early two");
    // Looks for the banner by its text, because its place depends on how many lines were copied
    // ahead of it.
    auto banner = std::find_if(sharedLines.begin(), sharedLines.end(), [](const std::string& l) {
        return textOf(l).rfind("** Halvoren Release:", 0) == 0;
    });
    ASSERT_NE(banner, sharedLines.end());
    // Only the library's own lines of the start itself may stand between.
    for (auto l = sharedLines.begin() + 2; l != banner; ++l)
        EXPECT_TRUE((*l)[0] == '3' || (*l)[0] == '4') << *l;
    // 9 banner lines and 991 test lines make 1000 counted from the banner; the copied lines come
    // on top of that.
    EXPECT_EQ(size_t(sharedLines.end() - banner), 1000u);
}

TEST_F(TraceFiles, NamesStayInsideTheTraceDirectoryAndLinksAreNotFollowed) {
    // A parent path, a subdirectory, the two special directory names and an absolute path are all
    // refused, and a refusal leaves the current callback in place.
    for (const char* bad : {"../escape.log", "sub/x.log", "..", ".", "/tmp/abs.log"}) {
        EXPECT_EQ(TraceToFileNoConfig(bad), 0) << bad;
        EXPECT_EQ(TraceTracingToFile(), 1) << bad; // the fixture's recorder is left in place
    }
    // The trace directory lies directly in the home, so "../escape.log" would have landed here.
    EXPECT_FALSE(fs::exists(home.file("escape.log")));
    EXPECT_TRUE(hvtest::TracedContaining("is not a name inside the trace directory"));

    hvtest::WriteFile(home.file("target"), "precious");
    fs::create_directories(traceDir);
    // No line count is configured, so the name would be opened without a number and the link
    // stands at exactly that path. The target's content is compared afterwards to show that
    // nothing was written through it.
    fs::create_symlink(home.file("target"), traceDir + "/link.log");
    EXPECT_EQ(TraceToFileNoConfig("link.log"), 0);
    EXPECT_EQ(hvtest::ReadFile(home.file("target")), "precious");
}

TEST_F(TraceFiles, TraceDirectoryIsMadeNotWorldWritable) {
    ASSERT_FALSE(fs::exists(traceDir));
    ASSERT_EQ(TraceToFileNoConfig("mode.log"), 1);
    TraceSetCallback(nullptr);
    struct stat st;
    ASSERT_EQ(stat(traceDir.c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear as
    // well.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat((traceDir + "/mode.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // A configured directory is used as it is.
    std::string other = home.file("elsewhere");
    configure("[Directories]\nTrace=" + other + "\n");
    char* dir = nullptr;
    ASSERT_EQ(TraceGetHomeDir(&dir), 1);
    EXPECT_EQ(std::string(dir), other);
    // The directory name is an allocated block that the caller frees; leaving it would show up in
    // the fixture's block count.
    MemFree(&dir);
    ASSERT_EQ(TraceToFileNoConfig("there.log"), 1);
    TraceSetCallback(nullptr);
    EXPECT_TRUE(fs::exists(other + "/there.log"));
}

TEST_F(TraceFiles, SettingSwitchesFileTracingAndEmptyNameStopsIt) {
    // The fixture's recorder counts as file tracing, so it has to go before TraceTracingToFile can
    // report 0.
    hvtest::StopRecordingTrace();
    EXPECT_EQ(TraceEnabled(), 0);
    // Tracing that is switched off is not an error: the call returns 1 and creates no file.
    EXPECT_EQ(TraceToFile("off.log"), 1);
    EXPECT_EQ(TraceTracingToFile(), 0);
    EXPECT_FALSE(fs::exists(traceDir + "/off.log"));

    configure("[Trace]\nTrace To File=true\n");
    EXPECT_EQ(TraceEnabled(), 1);
    EXPECT_EQ(TraceToFile("on.log"), 1);
    EXPECT_EQ(TraceTracingToFile(), 1);
    EXPECT_EQ(TraceSynchronous(), 1);
    int flags = fcntl(gtHvContext.tracing.fileDescriptor, F_GETFL);
    // On Linux O_SYNC is made of more than one bit and includes O_DSYNC, so the whole mask is
    // compared; a non-zero test would also accept O_DSYNC alone.
    EXPECT_EQ(flags & O_SYNC, O_SYNC);
    trace(TRACE_NORMAL, "synchronous");
    // Read while the trace file is still open: the line is already there when the trace call
    // returns.
    EXPECT_EQ(textOf(lines(traceDir + "/on.log").back()), "synchronous");

    // An empty name returns 0, as a refused one does, but it also closes down the tracing that was
    // running.
    EXPECT_EQ(TraceToFileNoConfig(""), 0);
    EXPECT_EQ(TraceTracingToFile(), 0);
    EXPECT_EQ(TraceSynchronous(), 0);
}

TEST_F(TraceFiles, EntriesCarryTheServerTimeWhenAsked) {
    // The process manager's time area: the local clock is five hours ahead of the server.
    std::array<unsigned char, TIME_AREA_SIZE> area{};
    int64_t offset = 5 * 3600 * 1000LL;
    // Stores the offset, 18,000,000 milliseconds, as eight bytes with the lowest first, whatever
    // the byte order of the machine.
    for (int i = 0; i < 8; ++i)
        area[TIME_AREA_OFFSET_AT + i] = static_cast<unsigned char>(uint64_t(offset) >> (8 * i));
    area[TIME_AREA_VALID_AT] = 1;
    // The context now points at a local array, so the pointer is cleared at the end of the test,
    // before the array goes away.
    gtHvContext.process.serverTimeArea = area.data();

    time_t now = time(nullptr);
    // Until a trace file is opened, entries carry the local clock even though the time area is
    // already valid.
    EXPECT_LE(std::abs(TraceCurrentMessage(trace(TRACE_NORMAL, "before").buffer)->time - int32_t(now)), 2);
    ASSERT_EQ(TraceToFileNoConfig("time.log"), 1);
    const TraceEntryT* e = TraceCurrentMessage(trace(TRACE_NORMAL, "server").buffer);
    // The offset is local minus server time, so it is taken off: the entry is 18,000 seconds
    // behind the local clock.
    EXPECT_LE(std::abs(e->time - int32_t(now - 5 * 3600)), 2);

    configure("[Trace]\nUse Ostrale Time=FALSE\n");
    // Opening the file again is what makes the changed setting count.
    ASSERT_EQ(TraceToFileNoConfig("time.log"), 1);
    e = TraceCurrentMessage(trace(TRACE_NORMAL, "local").buffer);
    EXPECT_LE(std::abs(e->time - int32_t(now)), 2);
    TraceSetCallback(nullptr);
    gtHvContext.process.serverTimeArea = nullptr;
}

namespace {

// python3 reads the dump: the four header lines, then "sequence|text" per entry in file order.
std::vector<std::string> pythonDump(const std::string& path) {
    // Decodes the dump apart from the library's own structures: each entry starts with three
    // little-endian 32-bit integers, and its text begins at byte 40. A broken length trips the
    // assert, and the exit status then fails the check below.
    const char* script = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
for _ in range(4):
    end = data.index(b'\n', pos)
    print(data[pos:end].decode())
    pos = end + 1
while pos < len(data):
    seq, prev, length = struct.unpack_from('<iii', data, pos)
    assert length >= 40 and length % 8 == 0 and pos + length <= len(data)
    text = data[pos + 40:pos + length].split(b'\0')[0].decode()
    print('%d|%s' % (seq, text))
    pos += length
)";
    auto run = hvtest::RunProgram("/usr/bin/env", {"python3", "-c", script, path});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> out;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Process id in at least five digits, then the counter in ten: 4242 and 1 give
// "042420000000001.dmp".
std::string dumpName(const std::string& home, long pid, unsigned long counter) {
    char leaf[40];
    snprintf(leaf, sizeof leaf, "%05ld%010lu.dmp", pid, counter);
    return home + "/dump/" + leaf;
}

// Takes over an allocated string: copies it and frees the block, so that tests can compare it
// without leaking. A null pointer becomes "<null>", which matches no file name.
std::string take(char* text) {
    std::string copy = text != nullptr ? text : "<null>";
    MemFree(&text);
    return copy;
}

} // namespace

TEST_F(TraceFiles, DumpFileHasItsNameHeaderAndEntriesNewestFirst) {
    // The three short entries take 48 bytes each and lie at 0, 48 and 96, which is where "position
    // 96" in the header comes from: the offset of the newest.
    SmallBuffer small(4096);
    TraceSetBuffer(small.buffer());
    trace(TRACE_NORMAL, "alpha");
    TracePositionT beta = trace(TRACE_NORMAL, "beta");
    trace(TRACE_NORMAL, "gamma");

    std::string first = take(TraceDump(nullptr, nullptr, "My title"));
    EXPECT_EQ(first, dumpName(home.path(), getpid(), 1));
    char address[64];
    snprintf(address, sizeof address, "Using buffer at 0x%lx", (unsigned long)(uintptr_t)small.buffer());
    EXPECT_EQ(pythonDump(first),
              (std::vector<std::string>{"-*- Halvoren Trace Dump -*-", "Title: My title", address,
                                        "(size 4096, position 96)", "3|gamma", "2|beta", "1|alpha"}));

    // A name that exists already is skipped, never written.
    hvtest::WriteFile(dumpName(home.path(), getpid(), 2), "someone else's");
    // A start position limits how far back the dump goes. It still begins at the newest entry and
    // ends with the one at the position, so "alpha" is left out.
    std::string third = take(TraceDump(&beta, nullptr, nullptr));
    EXPECT_EQ(third, dumpName(home.path(), getpid(), 3));
    EXPECT_EQ(hvtest::ReadFile(dumpName(home.path(), getpid(), 2)), "someone else's");
    auto fromBeta = pythonDump(third);
    EXPECT_EQ(fromBeta[1], "Title: (null)");
    // Skips the four header lines, leaving just the entries.
    EXPECT_EQ(std::vector<std::string>(fromBeta.begin() + 4, fromBeta.end()),
              (std::vector<std::string>{"3|gamma", "2|beta"}));

    // A given name is used and handed back as it was given.
    std::string given = home.file("given.dmp");
    // Compares the pointers themselves. The result is the caller's own string and not an allocated
    // one, so it must not go through take(), which would free it.
    EXPECT_EQ(TraceDump(nullptr, given.data(), "t"), given.data());
    // Four header lines and three entries.
    EXPECT_EQ(pythonDump(given).size(), 7u);

    // A position in another buffer, or an inconsistent buffer, dumps nothing.
    SmallBuffer other(1024);
    // The buffer named in the position has to be the current one, which is still small.
    TracePositionT elsewhere{0, 1, other.buffer()};
    EXPECT_EQ(TraceDump(&elsewhere, nullptr, "x"), nullptr);
    EXPECT_EQ(TraceDumpBuffer(other.buffer(), nullptr, "x", 1), nullptr); // never written
    // A refused dump leaves no file under the next free number.
    EXPECT_FALSE(fs::exists(dumpName(home.path(), getpid(), 4)));
}

TEST_F(TraceFiles, DumpOfAnotherBufferCarriesTheGivenProcessId) {
    SmallBuffer theirs(1024);
    TraceSetBuffer(theirs.buffer());
    trace(TRACE_NORMAL, "their line");
    // Makes the dumped buffer a foreign one, as the process id in the name then has to come from
    // the argument and not from getpid().
    TraceSetBuffer(TRACE_PRIVATE_BUFFER);
    std::string name = take(TraceDumpBuffer(theirs.buffer(), nullptr, "Dump requested by PMGR", 4242));
    EXPECT_EQ(name, dumpName(home.path(), 4242, 1));
    auto dump = pythonDump(name);
    ASSERT_EQ(dump.size(), 5u);
    EXPECT_EQ(dump[1], "Title: Dump requested by PMGR");
    EXPECT_EQ(dump[4], "1|their line");
}

TEST_F(TraceFiles, DumpStringListsEntriesOldestFirst) {
    SmallBuffer small(4096);
    TraceSetBuffer(small.buffer());
    trace(TRACE_NORMAL, "one");
    TracePositionT two = trace(TRACE_NORMAL, "two");
    TracePositionT three = trace(TRACE_ALWAYS, "%s", std::string(500, 'z').c_str());
    // 00:00:07 UTC on the first day.
    auto* entry = reinterpret_cast<TraceEntryT*>(small.bytes.data() + TRACE_BUFFER_HEAD + two.offset);
    entry->time = 7;
    entry->code = 1234;
    auto* last = reinterpret_cast<TraceEntryT*>(small.bytes.data() + TRACE_BUFFER_HEAD + three.offset);
    // The last second of the first day, shown as 235959.
    last->time = 86399;

    ObjStringO* text = nullptr;
    // Unlike the file dump, the string runs from the given entry forward to the newest, so "one"
    // is missing and "two" comes first.
    ASSERT_EQ(TraceDumpToString(&text, &two), 1);
    char expected[1024];
    // The time is a plain number padded with blanks, so 00:00:07 appears as 7. A message is cut to
    // 400 characters: 500 were traced and 400 are expected.
    snprintf(expected, sizeof expected,
             "Module     Id    Code Time Message\n"
             "TESTMODU %4d    1234      7 two\n"
             "TESTMODU %4d       0 235959 %s\n",
             entry->id, last->id, std::string(400, 'z').c_str());
    EXPECT_EQ(std::string(ObjGetString(text)), expected);
    ObjRelease(&text);

    // Without a position all entries are listed; finding another entry right after "one" shows
    // that the oldest does not stand last.
    ASSERT_EQ(TraceDumpToString(&text, nullptr), 1);
    EXPECT_NE(std::string(ObjGetString(text)).find(" one\nTESTMODU"), std::string::npos);
    ObjRelease(&text);

    // The file line shows the same entry's time as 000007.
    char line[512];
    TraceFormatLine(entry, line, sizeof line);
    EXPECT_NE(std::string(line).find(" 000007 two\n"), std::string::npos) << line;

    SmallBuffer other(1024);
    TracePositionT elsewhere{0, 1, other.buffer()};
    // A refusal leaves the result pointer null, so there is nothing to release.
    EXPECT_EQ(TraceDumpToString(&text, &elsewhere), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(TraceDumpToString(nullptr, nullptr), 0);
}
