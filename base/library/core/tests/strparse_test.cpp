// String conversions, value lists, parsing and character I/O: joining and splitting value
// lists, sorted insertion, elapsed time, white-space and token skipping, and characters and
// lines on file streams (carriage returns, double-byte characters, short buffers).
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/filestream.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strfile.h"
#include "core/strparse.h"
#include "core/strwrap.h"
#include "core/trace.h"
#include "hvtest.h"
#include "coretest.h"

namespace {

// Runs tables of inputs and expected results through list joining and splitting, sorted insertion,
// time formatting, the skipping helpers and text I/O on file streams. StrParse supplies the list
// and string helpers and sets the lead-byte state back to 0 after each test, since that state is
// global and would carry over into the next one. StrFile builds on it with a reader over a freshly
// written file. Lists and texts that the tested functions hand out belong to the test, which
// releases them with ObjRelease or through take.
class StrParse : public hvtest::CoreTest {
protected:
    void TearDown() override {
        gtHvContext.locale.leadByteState = 0;
        CoreTest::TearDown();
    }

    /* A list of item kind 0 holding OBJ_INTEGER (number) and OBJ_STRING items. */
    struct Item {
        // Decides which of the other two fields counts: {true, nullptr, 5} becomes the integer 5
        // and {false, "x", 0} the string x. The remaining field is ignored.
        bool number;
        const char* text;
        int32_t value;
    };
    // Keeps the order of the items, which the joiner tests rely on. The caller owns the list and
    // must release it.
    static ListO* makeList(const std::vector<Item>& items) {
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        for (const Item& item : items) {
            void* object = item.number ? static_cast<void*>(ObjIntegerNew(item.value))
                                       : static_cast<void*>(ObjStringNew(item.text));
            // No release follows the push, so the object is left to the list and goes when the
            // list is released.
            ListPushLastItem(list, &object);
        }
        return list;
    }
    /* The texts of a list's string items, "<null>" for an item without text. */
    static std::vector<std::string> texts(ListO* list) {
        std::vector<std::string> out;
        for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
            const char* text = ObjGetString(node->item);
            out.emplace_back(text ? text : "<null>");
        }
        return out;
    }
    // Copies the text before freeing it, so a test can compare an allocated result in one
    // expression without leaking it. It wants the address of the pointer because MemFree does.
    static std::string take(char** text) {
        std::string out = *text ? *text : "<null>";
        MemFree(text);
        return out;
    }

    // Directory for in.txt and out.txt. Each test runs on its own fixture object, so each has its
    // own home.
    hvtest::TempHome home;
};

TEST_F(StrParse, JoinersAcceptTheirKindAndSkipTheRest) {
    struct Case {
        const char* name;
        int32_t (*join)(char**, ListO*);
        std::vector<Item> items;
        const char* expected; /* null: the joiner returns 0 */
    };
    // An address item is read from its high byte down: 0x7f000001 gives 127, 0, 0, 1. 0xc0a80001
    // does not fit a positive int32_t, hence the unsigned literal and the cast.
    const std::vector<Case> cases = {
        {"strings skip integers",
         StrFromStrList,
         {{false, "x", 0}, {true, nullptr, 5}, {false, "y", 0}},
         "x, y"},
        {"strings skip null texts", StrFromStrList, {{false, nullptr, 0}, {false, "only", 0}}, "only"},
        {"no string at all", StrFromStrList, {{true, nullptr, 1}}, nullptr},
        {"empty list", StrFromStrList, {}, nullptr},
        {"numbers",
         StrFromValueList,
         {{true, nullptr, 1}, {true, nullptr, -2}, {true, nullptr, 3}},
         "1, -2, 3"},
        {"numbers skip strings", StrFromValueList, {{false, "a", 0}, {true, nullptr, 7}}, "7"},
        {"one address, no delimiter", StrFromIpList, {{true, nullptr, 0x7f000001}}, "127.0.0.1"},
        {"two addresses",
         StrFromIpList,
         {{true, nullptr, (int32_t)0xc0a80001u}, {true, nullptr, 0x0a000002}},
         "192.168.0.1, 10.0.0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListO* list = makeList(c.items);
        char* out = reinterpret_cast<char*>(&list); /* any non-null value: must stay untouched on 0 */
        char* const untouched = out;
        int32_t result = c.join(&out, list);
        // Returning 0 goes with an untouched output pointer, so there is nothing to free on that
        // path. After a 1 the text is the caller's, and take frees it.
        if (c.expected == nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out, untouched);
        } else {
            ASSERT_EQ(result, 1);
            EXPECT_EQ(take(&out), c.expected);
        }
        ObjRelease(&list);
    }
    EXPECT_TRUE(hvtest::TracedLines().empty()) << "an empty or unmatched list is not an error";
}

TEST_F(StrParse, JoinersRefuseBadArguments) {
    // Two valid strings, so that each refusal below can be due only to the one null argument.
    ListO* list = makeList({{false, "a", 0}, {false, "b", 0}});
    char* out = nullptr;
    EXPECT_EQ(StrFromStrListWithDelimiter(&out, list, "|"), 1);
    EXPECT_EQ(take(&out), "a|b");

    EXPECT_EQ(StrFromStrList(nullptr, list), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid argument to StrFromStrList"));
    EXPECT_EQ(StrFromValueList(&out, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid argument to StrFromValueList"));
    EXPECT_EQ(StrFromStrListWithDelimiter(&out, list, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid argument to StrFromStrListWithDelimiter"));
    // The three refusals above have left traces. They must go first, or the check for silence
    // below would fail on them.
    hvtest::TracedLines().clear();
    EXPECT_EQ(StrFromIpList(&out, nullptr), 0);
    EXPECT_TRUE(hvtest::TracedLines().empty()) << "the address joiner fails silently";
    // Holds only if take left the pointer cleared after the first join and none of the refused
    // calls stored anything in it.
    EXPECT_EQ(out, nullptr);
    ObjRelease(&list);
}

TEST_F(StrParse, ValueListFromStringSplitsAndTrims) {
    struct Case {
        const char* text;
        std::vector<std::string> values;
    };
    // A text with more than white space in it gives one item more than it has commas: "x,,y" has
    // two commas and three items, the middle one without text. White space is trimmed around a
    // piece but kept inside it, as in "a b". A blank text gives no items at all, not one empty
    // item.
    const std::vector<Case> cases = {
        {"a, b ,c", {"a", "b", "c"}},
        {" a , b ", {"a", "b"}},
        {",", {"<null>", "<null>"}},
        {"a,", {"a", "<null>"}},
        {",a", {"<null>", "a"}},
        {"", {}},
        {"   ", {}},
        {"a b", {"a b"}},
        {"\ta\n,\fb\r", {"a", "b"}},
        {"x,,y", {"x", "<null>", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        ListO* list = nullptr;
        // A blank text still succeeds and yields a list, so the release below is needed in every
        // case.
        ASSERT_EQ(StrValueListFromString(&list, c.text), 1);
        EXPECT_EQ(list->itemKind, 0u);
        EXPECT_EQ(texts(list), c.values);
        ObjRelease(&list);
    }
    ListO* list = nullptr;
    // A null text counts as an empty one and succeeds, whereas a null place for the list is
    // refused with 0 further down.
    ASSERT_EQ(StrValueListFromString(&list, nullptr), 1);
    EXPECT_EQ(list->count, 0);
    ObjRelease(&list);
    EXPECT_EQ(StrValueListFromString(nullptr, "a"), 0);
}

TEST_F(StrParse, InsertInListKeepsCaseInsensitiveOrder) {
    ListO* list = makeList({{false, "A", 0}, {false, "C", 0}});
    ASSERT_EQ(StrInsertInList(list, "b"), 1);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"A", "b", "C"}));
    ASSERT_EQ(StrInsertInList(list, "a"), 1); /* after the equal item */
    ASSERT_EQ(StrInsertInList(list, "z"), 1); /* at the end */
    EXPECT_EQ(texts(list), (std::vector<std::string>{"A", "a", "b", "C", "z"}));
    // The second node, which is the "a" inserted after "A". A count of 2 would mean the insertion
    // had kept a reference of its own, and the string would outlive the list.
    ObjStringO* first = static_cast<ObjStringO*>(list->first->next->item);
    EXPECT_EQ(ObjHeaderOf(first)->refCount, 1) << "the list holds the only reference";

    EXPECT_EQ(StrInsertInList(list, nullptr), 0);
    char expected[64];
    // The message contains the address of the list, so the expected text can only be put together
    // at run time.
    snprintf(expected, sizeof expected, "StrInsertInList(%p,'(null)') - bad params", (void*)list);
    EXPECT_TRUE(hvtest::Traced(expected));
    ObjRelease(&list);
}

TEST_F(StrParse, ElapsedTime) {
    // Milliseconds are cut off, not rounded: 999 is still zero seconds. 3723000 is 3723 seconds,
    // that is 3600 + 120 + 3, so 01:02:03. Hours do not wrap into days and may take more than two
    // digits: 360000 seconds are 100 hours.
    const std::vector<std::pair<int64_t, std::string>> cases = {{0, "00:00:00"},
                                                                {999, "00:00:00"},
                                                                {3723000, "01:02:03"},
                                                                {360000000, "100:00:00"},
                                                                {59999, "00:00:59"}};
    for (const auto& [milliseconds, expected] : cases) {
        char* text = StrFromInt64Time(milliseconds);
        EXPECT_EQ(take(&text), expected) << milliseconds;
    }
}

TEST_F(StrParse, SkippingWhiteSpaceAndTokens) {
    const char blanks[] = " \t  ";
    EXPECT_EQ(StrSkipWhiteSpaceF(blanks), blanks + 4);
    const char mixed[] = " \t\r\nx";
    // The plain skip stops at the carriage return at index 2. The EOL variant also passes the
    // carriage return and the line feed and stops at the x.
    EXPECT_EQ(StrSkipWhiteSpaceF(mixed), mixed + 2);
    EXPECT_EQ(StrSkipWhiteSpaceEOLF(mixed), mixed + 4);

    const char text[] = "ab \t\r\n";
    // The backward skips return the last character that is not white space, not the place after
    // it. From the tab at index 3 this one passes the space and stops on the b at index 1.
    EXPECT_EQ(StrSkipWhiteSpaceB(text + 3), text + 1);
    EXPECT_EQ(StrSkipWhiteSpaceB(text + 5), text + 5) << "a line feed is not white space here";
    EXPECT_EQ(StrSkipWhiteSpaceEOLB(text + 5), text + 1);
    EXPECT_EQ(StrSkipWhiteSpaceB(text + 6), text + 6) << "the terminator stops at once";

    const char token[] = "Abc09_rest";
    // Letters of both cases and digits count, and the underscore ends the token, which leaves the
    // five characters of Abc09.
    EXPECT_EQ(StrGetTokenCharCount(token), 5);
    EXPECT_EQ(StrSkipTokenF(token), token + 5);
    EXPECT_EQ(StrGetTokenCharCount("-x"), 0);
}

// Adds streams over in.txt to the list helpers. The order in SetUp matters: base set-up, one open
// and close, and only then the counts.
class StrFile : public StrParse {
protected:
    void SetUp() override {
        StrParse::SetUp();
        /* The first open registers the stream kinds and keeps its open arguments until the next. */
        FileStreamClose(&(stream_ = open("")));
        // Counted after the warm-up open, so that whatever it leaves allocated belongs to the
        // starting figures and is not put down to the test.
        objects_ = ObjCount();
        blocks_ = MemUsedCount();
    }
    // Serves only the warm-up in SetUp, where FileStreamClose needs the address of a pointer. The
    // tests keep their streams in local variables.
    FileStreamO* stream_ = nullptr;
    // Overwrites in.txt on each call, so close the previous stream before opening the next. The
    // caller closes the one returned.
    FileStreamO* open(const std::string& content) {
        hvtest::WriteFile(home.file("in.txt"), content);
        FileStreamO* stream = nullptr;
        EXPECT_EQ(FileStreamOpen(&stream, home.file("in.txt").c_str(), 0x101), 1);
        return stream;
    }
    /* Every line as StrFileReadLine gives it with a buffer of the size, then the end. */
    std::vector<std::string> lines(const std::string& content, int32_t size) {
        FileStreamO* stream = open(content);
        std::vector<std::string> out;
        std::vector<char> buffer(size);
        int32_t stored;
        // 0 is a valid result, a line with nothing stored, and only a negative one means the end.
        // A test for > 0 would stop at the first empty line and return nothing for "\n\nx\n".
        while ((stored = StrFileReadLine(stream, buffer.data(), size)) >= 0) {
            EXPECT_EQ(stored, (int32_t)strlen(buffer.data()));
            out.emplace_back(buffer.data());
        }
        EXPECT_EQ(StrFileReadLine(stream, buffer.data(), size), -1) << "still at the end";
        FileStreamClose(&stream);
        return out;
    }
};

TEST_F(StrFile, ReadLineDropsCarriageReturnsAndCutsLongLines) {
    struct Case {
        const char* name;
        std::string content;
        int32_t size;
        std::vector<std::string> lines;
    };
    // The size includes the terminator: 3 bytes keep "ab" of "abcde". The rest of that line is
    // consumed too, so the next read starts at "next" and not at "cde".
    const std::vector<Case> cases = {
        {"CR LF", "ab\r\ncd\r\n", 64, {"ab", "cd"}},
        {"CR anywhere", "a\rb\n", 64, {"ab"}},
        {"last line without LF", "ab\ncd", 64, {"ab", "cd"}},
        {"empty lines", "\n\nx\n", 64, {"", "", "x"}},
        {"3-byte buffer, rest of line dropped", "abcde\nnext\n", 3, {"ab", "ne"}},
        {"1-byte buffer stores nothing", "abc\n", 1, {""}},
        {"empty file", "", 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(c.content, c.size), c.lines);
    }
}

TEST_F(StrFile, DoubleByteCharactersStayWhole) {
    gtHvContext.locale.leadByteState = 1; /* every byte of 0x80 and above leads */
    TraceSetLevelInternal(TRACE_LIBVERBOSE);
    FileStreamO* stream = open(std::string("\x81\n"
                                           "a\x82",
                                           4));
    int32_t character = 0;
    ASSERT_EQ(StrFileReadChar(stream, &character), 1);
    // The lead byte is the high half of the value: 0x81 and a line feed (0x0a) make 0x810a.
    EXPECT_EQ(character, 0x81 * 256 + '\n') << "the trail byte is no line feed";
    ASSERT_EQ(StrFileReadChar(stream, &character), 1);
    EXPECT_EQ(character, 'a');
    EXPECT_EQ(StrFileReadChar(stream, &character), 0) << "a lead byte at the end";
    EXPECT_TRUE(hvtest::Traced("Failed to read byte from stream"));
    FileStreamClose(&stream);

    /* A two-byte character that does not fit whole is dropped with the rest of the line. */
    EXPECT_EQ(lines(std::string("a\x83x\nb\n"), 3), (std::vector<std::string>{"a", "b"}));
    // Three bytes leave room for two, which 0x83 and its trail x fill exactly, so yz is dropped.
    // In the line before, the a has taken one of the two and the pair no longer fits.
    EXPECT_EQ(lines(std::string("\x83xyz\n"), 3), (std::vector<std::string>{"\x83x"}));
}

TEST_F(StrFile, WritesCharactersAndStrings) {
    FileStreamO* stream = nullptr;
    ASSERT_EQ(FileStreamOpen(&stream, home.file("out.txt").c_str(), 0x102), 1);
    EXPECT_EQ(StrFileWriteChar(stream, 'A'), 1);
    // A value above 0xff goes out as two bytes, high byte first: 0x81, then 0x42.
    EXPECT_EQ(StrFileWriteChar(stream, 0x8142), 1);
    EXPECT_EQ(StrFileWriteString(stream, "bc\n"), 1);
    // An empty string succeeds and adds nothing to the file, while a null one is refused.
    EXPECT_EQ(StrFileWriteString(stream, ""), 1);
    EXPECT_EQ(StrFileWriteString(stream, nullptr), 0);
    ASSERT_EQ(FileStreamClose(&stream), 1);
    // The literal is split because a hex escape swallows all hex digits after it, and b and c are
    // hex digits.
    EXPECT_EQ(hvtest::ReadFile(home.file("out.txt")), "A\x81\x42"
                                                      "bc\n");

    FileStreamO* reader = open("x");
    EXPECT_EQ(StrFileWriteChar(reader, 'x'), 0) << "no output side";
    EXPECT_EQ(StrFileWriteString(reader, "x"), 0);
    FileStreamClose(&reader);
}

} // namespace
