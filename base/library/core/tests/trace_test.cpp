// Tracing: levels, the ring buffer's wrap and back links, sequence wrap, walks, line form.
#include <gtest/gtest.h>
#include <regex.h>
#include <stdarg.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/trace.h"
#include "hvtest.h"

namespace {

// Entries keep just the first eight characters of a tag, so lines traced with it show up as
// "TESTMODU".
const char kTag[] = "TESTMODULE     ";

TracePositionT trace(int32_t id, int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Traces with code 0 and hands back where the entry went. When the level is not admitted, or there
// is no buffer, the returned position has a null buffer, which is how the tests tell a dropped
// line.
TracePositionT trace(int32_t id, int32_t level, const char* format, ...) {
    TracePositionT position;
    va_list args;
    va_start(args, format);
    TraceMessageVa(&position, kTag, id, 0, level, format, args);
    va_end(args);
    return position;
}

const char* textOf(const TraceEntryT* entry) {
    return reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD;
}

// Returning 1 keeps the walk going. The argument has to be a vector of strings. Some tests pass
// null instead, and rely on the walk ending before any entry reaches this callback.
int32_t collect(const TraceEntryT* entry, int32_t, void* arg) {
    static_cast<std::vector<std::string>*>(arg)->push_back(textOf(entry));
    return 1;
}

// Gives the texts newest first, since the walk starts at the newest entry and follows the back
// links.
std::vector<std::string> walk(TraceBufferT* buffer) {
    std::vector<std::string> texts;
    TraceWalkBuffer(buffer, collect, &texts);
    return texts;
}

// A small buffer of our own so that wraps come quickly.
struct SmallBuffer {
    // The bytes start as zero and only the capacity is filled in, so newest is 0, not the empty
    // mark -1. TraceSetBuffer sets it to -1; a test that skips that call has to do so itself.
    explicit SmallBuffer(int32_t capacity) : bytes(TRACE_BUFFER_HEAD + capacity, 0) {
        buffer()->capacity = capacity;
    }
    TraceBufferT* buffer() { return reinterpret_cast<TraceBufferT*>(bytes.data()); }
    // Offsets count from the first byte after the buffer's head, the same measure that an entry's
    // previous and a position's offset use.
    TraceEntryT* at(int32_t offset) {
        return reinterpret_cast<TraceEntryT*>(bytes.data() + TRACE_BUFFER_HEAD + offset);
    }
    alignas(8) std::vector<char> bytes;
};

class Trace : public ::testing::Test {
protected:
    // A test begins from a freshly initialized context; the level tests depend on it being
    // TRACE_NORMAL at this point.
    void SetUp() override { ASSERT_EQ(ContextInitialize(), 1); }
};

} // namespace

TEST_F(Trace, LevelAdmitsLinesAtOrBelowIt) {
    EXPECT_EQ(TraceSetLevelInternal(TRACE_VERBOSE), TRACE_NORMAL);
    TraceBufferT* buffer = TraceGetBuffer();
    // Empties the buffer, so that the walk at the end finds nothing but the lines of this test.
    buffer->newest = -1;
    struct Case {
        int32_t level;
        bool written;
    } cases[] = {{TRACE_ALWAYS, true},
                 {TRACE_NORMAL, true},
                 {TRACE_VERBOSE, true},
                 {TRACE_LIBNORMAL, false},
                 {TRACE_LIBVERBOSE, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(TraceWouldTrace(c.level), c.written ? 1 : 0) << c.level;
        TracePositionT p = trace(1, c.level, "level %d", c.level);
        EXPECT_EQ(p.buffer != nullptr, c.written) << c.level;
    }
    EXPECT_EQ(walk(buffer), (std::vector<std::string>{"level 1", "level 0", "level -1"}));
}

TEST_F(Trace, LevelNamesParseWithoutCase) {
    // 99 is no level, so the check after the parse can pass only if the parse stored a value.
    int32_t level = 99;
    EXPECT_TRUE(TraceParseLevel("libverbose", &level));
    EXPECT_EQ(level, TRACE_LIBVERBOSE);
    EXPECT_TRUE(TraceParseLevel("Always", &level));
    EXPECT_EQ(level, TRACE_ALWAYS);
    EXPECT_FALSE(TraceParseLevel("loud", &level));
    EXPECT_STREQ(TraceLevelName(7), "UNKNOWN");
    EXPECT_STREQ(TraceLevelName(TRACE_LIBNORMAL), "LIBNORMAL");
    // TRACE_NORMAL is 0 as well, so it takes the next call, which returns the previous level, to
    // show that the bad name changed nothing.
    EXPECT_EQ(TraceSetLevelInternalString("nonsense"), 0);
    EXPECT_EQ(TraceSetLevelInternalString("VERBOSE"), TRACE_NORMAL);
    EXPECT_EQ(TraceSetLevelInternal(TRACE_LEVEL_QUERY), TRACE_VERBOSE);
    EXPECT_EQ(TraceSetLevel(), TRACE_VERBOSE);
}

// Runs a separate program for each value, because the variable is read when a process starts.
TEST(TraceEnvironment, HvTraceLevelIsReadAtStart) {
    std::string program = hvtest::BuiltProgram("hvselfcheck");
    auto bad = hvtest::RunProgram(program, {}, {{"HVTRACELEVEL", "loud"}});
    // Cuts out the first line with its newline. Without any newline, npos + 1 is 0, the cut is
    // empty and the comparison fails.
    EXPECT_EQ(bad.out.substr(0, bad.out.find('\n') + 1), "Halvoren: Bad value for HVTRACELEVEL (loud)!\n");
    EXPECT_NE(bad.out.find("trace level NORMAL"), std::string::npos) << bad.out;

    auto quiet = hvtest::RunProgram(program, {}, {{"HVTRACELEVEL", "libverbose"}});
    EXPECT_EQ(quiet.status, 0) << quiet.out; // the self-check itself passed
    EXPECT_EQ(quiet.out.find("Bad value"), std::string::npos);
    EXPECT_NE(quiet.out.find("trace level LIBVERBOSE"), std::string::npos) << quiet.out;
}

TEST_F(Trace, EntryThatDoesNotFitWrapsToTheStart) {
    SmallBuffer small(256);
    TraceSetBuffer(small.buffer());
    std::string text(100, 'x'); // 40 + 101 -> 144 bytes
    TracePositionT first = trace(1, TRACE_NORMAL, "%s", text.c_str());
    EXPECT_EQ(first.offset, 0);
    EXPECT_EQ(first.sequence, 1);
    EXPECT_EQ(small.at(0)->length, 144);
    // "short" takes 40 + 6 = 46 bytes, rounded up to 48, which leaves 256 - 192 = 64 bytes behind
    // it.
    TracePositionT second = trace(2, TRACE_NORMAL, "short"); // 48 bytes at 144
    EXPECT_EQ(second.offset, 144);
    TracePositionT third = trace(3, TRACE_NORMAL, "%s", text.c_str()); // 144 + 48 + 144 > 256
    EXPECT_EQ(third.offset, 0);
    // The back link is an offset and holds across the wrap: the entry at 0 points forward in
    // memory to its predecessor at 144.
    EXPECT_EQ(small.at(0)->previous, 144);
    EXPECT_EQ(small.at(0)->sequence, 3);
    // The walk stops where the overwritten first entry used to be: only the live ones.
    EXPECT_EQ(walk(small.buffer()), (std::vector<std::string>{text, "short"}));
    // The third entry covers bytes 0 to 143, so the second one survives whole. Its own back link
    // leads to offset 0, where sequence 3 now stands instead of 1, and that makes it the oldest.
    EXPECT_EQ(TraceOldestMessage(small.buffer()).offset, 144);
    EXPECT_EQ(TraceCurrentSequenceNumber(small.buffer()), 3);
}

// Unlike trace(), lets the tag and the code vary, and passes null because the position is not
// wanted.
void traceTagged(const char* tag, int32_t id, int32_t code, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, tag, id, code, level, format, args);
    va_end(args);
}

TEST_F(Trace, EntryLayoutAndTagAreExact) {
    SmallBuffer small(1024);
    TraceSetBuffer(small.buffer());
    time_t now = time(nullptr);
    traceTagged("AB", 7, 2, TRACE_ALWAYS, "x=%d", 5); // text "x=5": 4 bytes -> 44 -> 48
    traceTagged("LONGERTHANEIGHT", 8, 1, TRACE_NORMAL, "%s", "");
    const TraceEntryT* e = small.at(0);
    EXPECT_EQ(e->previous, -1);
    EXPECT_EQ(e->length, 48);
    // The tag is stored without a terminator, padded with blanks or cut to eight characters, hence
    // the explicit length.
    EXPECT_EQ(std::string(e->module, 8), "AB      ");
    EXPECT_EQ(e->id, 7);
    EXPECT_EQ(e->code, 2);
    EXPECT_EQ(e->level, TRACE_ALWAYS);
    EXPECT_LE(std::abs(e->time - int32_t(now)), 2);
    EXPECT_EQ(memcmp(textOf(e), "x=5\0\0\0\0\0", 8), 0); // NUL, then zero padding
    const TraceEntryT* f = small.at(48);
    EXPECT_EQ(f->previous, 0);
    EXPECT_EQ(f->length, 48); // empty text: 41 -> 48
    EXPECT_EQ(std::string(f->module, 8), "LONGERTH");
    EXPECT_EQ(f->sequence, e->sequence + 1);
}

TEST_F(Trace, SequenceWrapsAfterTwoToTheThirty) {
    SmallBuffer small(4096);
    TraceSetBuffer(small.buffer());
    trace(1, TRACE_NORMAL, "one");
    // Moves the counter to just below its maximum, so that four lines are enough to cross the
    // wrap.
    gtHvContext.tracing.nextSequence = TRACE_SEQUENCE_MAX - 1;
    EXPECT_EQ(trace(2, TRACE_NORMAL, "two").sequence, TRACE_SEQUENCE_MAX - 1);
    EXPECT_EQ(trace(3, TRACE_NORMAL, "three").sequence, TRACE_SEQUENCE_MAX);
    EXPECT_EQ(trace(4, TRACE_NORMAL, "four").sequence, 0);
    EXPECT_EQ(trace(5, TRACE_NORMAL, "five").sequence, 1);
    // The walk crosses the wrap and stops at "one", whose sequence does not lead on.
    EXPECT_EQ(walk(small.buffer()), (std::vector<std::string>{"five", "four", "three", "two"}));
    TracePositionT position;
    ASSERT_EQ(TraceGetPosition(&position), 1);
    EXPECT_EQ(position.sequence, 1);
    // With the next number at 0, the last one used must come out as the maximum and not as -1.
    gtHvContext.tracing.nextSequence = 0;
    ASSERT_EQ(TraceGetPosition(&position), 1);
    EXPECT_EQ(position.sequence, TRACE_SEQUENCE_MAX);
}

TEST_F(Trace, EmptyOrDamagedBuffersAreNotWalked) {
    SmallBuffer small(512);
    small.buffer()->newest = -1;
    // collect would push through the null argument if it were called, so this also shows that an
    // empty buffer gives no entry to the callback.
    EXPECT_EQ(TraceWalkBuffer(small.buffer(), collect, nullptr), 0);
    EXPECT_EQ(TraceCurrentMessage(small.buffer()), nullptr);
    EXPECT_EQ(TraceCurrentSequenceNumber(small.buffer()), -1);
    EXPECT_EQ(TraceWalkBuffer(nullptr, collect, nullptr), 0);

    TraceSetBuffer(small.buffer());
    trace(1, TRACE_NORMAL, "a");
    trace(2, TRACE_NORMAL, "b");
    trace(3, TRACE_NORMAL, "c");
    // One-letter texts take 40 + 2 = 42 bytes, rounded up to 48, so "a", "b" and "c" lie at 0, 48
    // and 96.
    small.at(48)->sequence = 77; // "b" no longer leads back from "c"
    EXPECT_EQ(walk(small.buffer()), (std::vector<std::string>{"c"}));
    small.buffer()->newest = 510; // beyond capacity - 16
    EXPECT_EQ(walk(small.buffer()).size(), 0u);
    small.buffer()->newest = 96;
    small.at(96)->length = 4096; // would end past the buffer
    EXPECT_EQ(TraceCurrentMessage(small.buffer()), nullptr);
}

TEST_F(Trace, NewBufferKeepsTheLevelAndStartsEmpty) {
    TraceSetLevelInternal(TRACE_LIBNORMAL);
    trace(1, TRACE_NORMAL, "in the private buffer");
    SmallBuffer shared(1024);
    shared.buffer()->level = TRACE_ALWAYS;
    shared.buffer()->newest = 400; // stale content is dropped
    TraceSetBuffer(shared.buffer());
    // The level moves with the process: the one set earlier replaces whatever the new buffer held.
    EXPECT_EQ(shared.buffer()->level, TRACE_LIBNORMAL);
    EXPECT_EQ(shared.buffer()->newest, -1);
    // Numbering begins again at 1, although a line was already traced into the private buffer.
    EXPECT_EQ(trace(2, TRACE_NORMAL, "first").sequence, 1);

    TraceSetBuffer(TRACE_PRIVATE_BUFFER);
    EXPECT_EQ(TraceGetBuffer(), gtHvContext.tracing.privateBuffer);
    // With no buffer at all tracing is off: even TRACE_ALWAYS is not admitted, and the level calls
    // return 0.
    TraceSetBuffer(nullptr);
    for (int32_t level = TRACE_ALWAYS; level <= TRACE_LIBVERBOSE; ++level)
        EXPECT_EQ(TraceWouldTrace(level), 0);
    EXPECT_EQ(trace(3, TRACE_ALWAYS, "dropped").buffer, nullptr);
    EXPECT_EQ(TraceSetLevel(), 0);
    EXPECT_EQ(TraceSetLevelInternal(TRACE_NORMAL), 0);
}

TEST_F(Trace, LongTextIsCutToTheLocalArea) {
    std::string text(20000, 'y');
    TracePositionT p = trace(1, TRACE_NORMAL, "%s", text.c_str());
    const TraceEntryT* entry = TraceCurrentMessage(p.buffer);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(strlen(textOf(entry)), 8150u);
    EXPECT_EQ(entry->length, 40 + 8152); // 8151 rounded up to 8

    SmallBuffer tiny(128); // below 8193: capacity - 41 bytes of text at most
    TraceSetBuffer(tiny.buffer());
    p = trace(2, TRACE_NORMAL, "%s", text.c_str());
    // 86 characters and the terminator make 87 bytes; with the head of 40 that is 127, rounded up
    // to 128, exactly the capacity.
    EXPECT_EQ(strlen(textOf(TraceCurrentMessage(p.buffer))), 128u - 42);
}

TEST_F(Trace, StdOutLineHasTheFileLineForm) {
    TraceSetCallback(TraceToStdOut);
    // Any line callback that writes lines out counts here, even one whose target is standard
    // output.
    EXPECT_EQ(TraceTracingToFile(), 1);
    time_t before = time(nullptr);
    std::string out = hvtest::CaptureStdout([] { trace(7, TRACE_VERBOSE - 1, "hello %s", "world"); });
    TraceSetCallback(nullptr);
    EXPECT_EQ(TraceTracingToFile(), 0);
    struct tm tm;
    gmtime_r(&before, &tm);
    char expected[128];
    // The first digit is the level plus one: TRACE_VERBOSE - 1 is 0 and prints as 1. The tag is
    // cut to eight characters and the time is UTC.
    snprintf(expected, sizeof expected, "1 TESTMODU:%04ld    7   0 %02d%02d%02d hello world\n",
             long(getpid()), tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The clock may tick between the two readings; compare all but the time then.
    ASSERT_EQ(out.size(), strlen(expected)) << out;
    EXPECT_EQ(out.substr(0, 27), std::string(expected).substr(0, 27));
    EXPECT_EQ(out.substr(33), std::string(expected).substr(33));
    regex_t re;
    ASSERT_EQ(regcomp(&re, "^[0-4] .{8}:[0-9]{4,} {1,4}[0-9]+ {1,3}[0-9]+ [0-9]{6} .*\n$", REG_EXTENDED), 0);
    EXPECT_EQ(regexec(&re, out.c_str(), 0, nullptr, 0), 0);
    regfree(&re);
}
