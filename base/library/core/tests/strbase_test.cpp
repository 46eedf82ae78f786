// String primitives: double-byte characters, compare, copy, search, duplicates, numbers,
// the tokeniser, wildcard patterns and bounded formatting.
#include <errno.h>
#include <stdarg.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hvtest.h"

namespace {

// Gives each test an initialised context and switches the double-byte state off again afterwards.
// gtHvContext is shared by the whole process, so without the reset a test that turned the state on
// would change how later tests read bytes above 127.
class StrBase : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ContextInitialize(), 1); }
    void TearDown() override { gtHvContext.locale.leadByteState = 0; }
    // Flips the shared state at once, and several tests do so halfway through. The string
    // functions must therefore consult the state on each call and not remember what it was at
    // initialisation.
    static void doubleByte(bool on) { gtHvContext.locale.leadByteState = on ? 1 : 0; }
};

// Takes over a pool block and frees it when the test ends.
struct Owned {
    // Null is allowed, so the result of a call that may refuse can be wrapped directly. str() then
    // gives "(null)", which lets a table expect a null result as plain text.
    char* p;
    explicit Owned(char* block) : p(block) {}
    ~Owned() {
        if (p != nullptr)
            MemFree(&p);
    }
    // Two copies would hold the same block and free it twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    std::string str() const { return p != nullptr ? std::string(p) : std::string("(null)"); }
};

// Two double-byte characters: 0x88 0x9f and 0x8a 0x41 (the trail byte 'A' is no letter here).
const char kTwoWide[] = "\x88\x9f\x8a\x41";

} // namespace

/* ---- characters --------------------------------------------------------------------------- */

TEST_F(StrBase, SingleByteLocaleReadsEveryByteAsACharacter) {
    // With the state off, 0x88 is an ordinary byte, so the four bytes of kTwoWide count as four
    // characters and StrGetChar moves one byte at a time.
    EXPECT_EQ(StrIsDBCSLeadByte(0x88), 0);
    EXPECT_EQ(StrCharCount(kTwoWide), 4);
    const char* p = kTwoWide;
    // The value comes back as 0x88 (136) even where char is signed and the stored byte would read
    // as -120.
    EXPECT_EQ(StrGetChar(&p), 0x88);
    EXPECT_EQ(p, kTwoWide + 1);
    EXPECT_EQ(StrIsAscii("plain"), 1);
    EXPECT_EQ(StrIsAscii(nullptr), 1);
    EXPECT_EQ(StrIsAscii(kTwoWide), 0);
    EXPECT_EQ(StrCharIsAscii(127), 1);
    EXPECT_EQ(StrCharIsAscii(128), 0);
}

TEST_F(StrBase, DoubleByteCharactersAreReadAndWrittenWhole) {
    doubleByte(true);
    EXPECT_EQ(StrIsDBCSLeadByte(0x88), 1);
    EXPECT_EQ(StrIsDBCSLeadByte(char(0x88)), 1); // a signed char passed through
    EXPECT_EQ(StrIsDBCSLeadByte('A'), 0);
    EXPECT_EQ(StrCharCount(kTwoWide), 2);
    // Sizes are in bytes where StrCharCount counts characters: two characters of two bytes are 4,
    // and the terminator makes it 5.
    EXPECT_EQ(StrSize(kTwoWide), 5);
    EXPECT_EQ(StrSizeNoTerm(kTwoWide), 4);

    const char* p = kTwoWide;
    // The lead byte becomes the high half of the value: 0x88 and 0x9f read as 0x889f, and the
    // pointer moves by two.
    EXPECT_EQ(StrGetChar(&p), 0x889f);
    EXPECT_EQ(StrGetChar(&p), 0x8a41);
    EXPECT_EQ(StrGetChar(&p), 0);
    EXPECT_EQ(p, kTwoWide + 4); // stays at the terminator

    EXPECT_EQ(StrGetCharAtPointer(kTwoWide), 0x889f);
    EXPECT_EQ(StrGetCharAfterPointer(kTwoWide, 1), 0x8a41);
    EXPECT_EQ(StrForwardNChars(kTwoWide, 1), kTwoWide + 2);
    EXPECT_EQ(StrForwardNChars(kTwoWide, 0), kTwoWide);
    // Asking for more characters than the text holds stops at the terminator and does not run past
    // it.
    EXPECT_EQ(StrForwardNChars(kTwoWide, 9), kTwoWide + 4);

    char buffer[8] = {};
    char* w = buffer;
    // StrPutChar returns the number of bytes stored and moves w by that much: two for 0x889f, one
    // for 'x', none for 0, so w ends at buffer + 3. The zeroed buffer supplies the terminator that
    // the string comparison below relies on.
    EXPECT_EQ(StrPutChar(&w, 0x889f), 2);
    EXPECT_EQ(StrPutChar(&w, 'x'), 1);
    EXPECT_EQ(StrPutChar(&w, 0), 0);
    EXPECT_EQ(w, buffer + 3);
    EXPECT_STREQ(buffer, "\x88\x9fx");
    EXPECT_EQ(StrPutChar(nullptr, 'x'), -1);
    char* none = nullptr;
    EXPECT_EQ(StrPutChar(&none, 'x'), -1);
}

TEST_F(StrBase, LeadByteBeforeTheTerminatorReadsAlone) {
    doubleByte(true);
    // Pairing the lead byte with what follows would swallow the terminator and send the reader
    // past the end of the text. The lone byte therefore counts as one character, and the next read
    // finds the terminator at text + 2.
    const char text[] = "a\x88";
    const char* p = text + 1;
    EXPECT_EQ(StrGetChar(&p), 0x88);
    EXPECT_EQ(p, text + 2);
    EXPECT_EQ(StrGetChar(&p), 0);
    EXPECT_EQ(p, text + 2);
    EXPECT_EQ(StrCharCount(text), 2);
    EXPECT_EQ(StrTerminatorPosition(text), text + 2);
}

TEST_F(StrBase, NullPointersReadAsTheTerminator) {
    EXPECT_EQ(StrGetChar(nullptr), 0);
    const char* none = nullptr;
    EXPECT_EQ(StrGetChar(&none), 0);
    EXPECT_EQ(StrGetCharAtPointer(nullptr), 0);
    EXPECT_EQ(StrPrevChar(nullptr), 0);
    EXPECT_EQ(StrCharCount(nullptr), 0);
    // A null pointer has size 0, with no byte counted for a terminator.
    EXPECT_EQ(StrSize(nullptr), 0);
    EXPECT_EQ(StrSizeRange(nullptr, 3), 0);
}

TEST_F(StrBase, PrevCharStepsBackOverWholeCharacters) {
    doubleByte(true);
    // The pointer stands on the last byte of a character; it moves to the last byte of
    // the character before.
    const char text[] = "ab\x88\x9f";
    // From text + 3 the step reads 0x889f from bytes 2 and 3 and lands on 'b' at byte 1; the next
    // step reads 'b' and lands on byte 0.
    const char* p = text + 3;
    EXPECT_EQ(StrPrevChar(&p), 0x889f);
    EXPECT_EQ(p, text + 1);
    EXPECT_EQ(StrPrevChar(&p), 'b');
    EXPECT_EQ(p, text);
    // On the terminator the function returns 0 and does not move, so a backwards walk has to start
    // on the last byte of the text, not at its end.
    const char* end = text + 4;
    EXPECT_EQ(StrPrevChar(&end), 0);
    EXPECT_EQ(end, text + 4);
    doubleByte(false);
    // The same start with the state off yields 0x9f alone and moves back one byte instead of two.
    p = text + 3;
    EXPECT_EQ(StrPrevChar(&p), 0x9f);
    EXPECT_EQ(p, text + 2);
}

TEST_F(StrBase, SizesOfCharacterRanges) {
    doubleByte(true);
    // The literal is split because a hex escape takes in each hex digit that follows, and the 'b'
    // after \x9f is one.
    const char text[] = "a\x88\x9f"
                        "bc"; // 4 characters, 5 bytes
    // noTerm is the bytes in the first n characters; withNext adds the character that follows
    // them. For n = 1 that is 1 byte for 'a' plus 2 for the wide character, giving 3. For n = 4
    // the terminator follows and adds nothing, so both are 5. A negative n acts as 0, and an n
    // past the end acts as the full length.
    struct {
        int32_t n, noTerm, withNext;
    } cases[] = {{-1, 0, 1}, {0, 0, 1}, {1, 1, 3}, {2, 3, 4}, {3, 4, 5}, {4, 5, 5}, {9, 5, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(StrSizeRangeNoTerm(text, c.n), c.noTerm) << c.n;
        EXPECT_EQ(StrSizeRange(text, c.n), c.withNext) << c.n;
    }
}

/* ---- comparison --------------------------------------------------------------------------- */

TEST_F(StrBase, CompareWholeStrings) {
    // A null string compares equal to an empty one.
    EXPECT_EQ(StrCompare(nullptr, ""), 0);
    EXPECT_EQ(StrCompare("a", "b"), -1);
    EXPECT_EQ(StrCompare("b", "a"), 1);
    EXPECT_EQ(StrCompare("ab", "a"), 1);
    EXPECT_EQ(StrCompare("abc", "abc"), 0);
    // 0xe9 is 233 and 'e' is 101. Compared as signed chars, 0xe9 would be -23 and the order would
    // turn round.
    EXPECT_EQ(StrCompare("\xe9", "e"), 1); // values compare unsigned bytes, not signed chars
    EXPECT_EQ(StrCompareNoCase("abc", "ABC"), 0);
    EXPECT_EQ(StrCompareNoCase("abc", "ABD"), -1);
    // The direction of folding matters here: '[' is 91, above 'A' at 65 but below 'a' at 97, so
    // folding to lower case would give -1.
    EXPECT_EQ(StrCompareNoCase("[", "a"), 1); // '[' sorts after the folded 'A'
}

TEST_F(StrBase, CompareRangeCountsBytesOfTheFirstString) {
    EXPECT_EQ(StrCompareRange("abcX", "abcY", 3), 0);
    EXPECT_EQ(StrCompareRange("abcX", "abcY", 4), -1);
    EXPECT_EQ(StrCompareRange("ab", "abc", 5), -1); // a ends first
    // A count longer than both strings ends at their common terminator and still reports them
    // equal.
    EXPECT_EQ(StrCompareRange("abc", "abc", 9), 0);
    // With no bytes to compare the result is 0 whatever the strings hold.
    EXPECT_EQ(StrCompareRange("a", "b", 0), 0);
    EXPECT_EQ(StrCompareRangeNoCase("HELLO world", "hello WORLD", 11), 0);
    EXPECT_EQ(StrCompareRangeNoCase("abc", "abd", 3), -1);
}

TEST_F(StrBase, CompareRangeExactLooksAtTheNextCharacter) {
    // After three equal bytes the first string goes on with 'd', so the result is 1. The check is
    // one-sided: in the next case the second string goes on instead and the result is 0. This
    // tells whether the first string is exactly the given range of the second.
    EXPECT_EQ(StrCompareRangeExact("abcd", "abc", 3), 1);
    EXPECT_EQ(StrCompareRangeExact("abc", "abcdef", 3), 0);
    EXPECT_EQ(StrCompareRangeExact("abd", "abc", 3), 1);
    // Within the range a mismatch returns the difference of the two characters, here 23, not just
    // a sign. Callers should test the sign and not compare with 1 or -1.
    EXPECT_EQ(StrCompareRangeExact("abz", "abc", 3), 'z' - 'c');
    EXPECT_EQ(StrCompareRangeExact("ab", "ab", 5), 0);
    // A zero count returns 0 straight away: the check of the next character, which would find 'x',
    // does not apply.
    EXPECT_EQ(StrCompareRangeExact("x", "y", 0), 0);
    EXPECT_EQ(StrCompareRangeExactNoCase("Name", "NAME", 4), 0);
    EXPECT_EQ(StrCompareRangeExactNoCase("Names", "NAME", 4), 1);
    EXPECT_EQ(StrCompareRangeExactNoCase("nb", "NA", 2), 1);
}

TEST_F(StrBase, DoubleByteTrailBytesAreNotFoldedOrMatched) {
    doubleByte(true);
    // 0x8a 'a' and 0x8a 'A' are different double-byte characters.
    EXPECT_NE(StrCompareNoCase("\x8a"
                               "a",
                               "\x8a"
                               "A"),
              0);
    // The byte after 0x8a equals a backslash but belongs to the wide character, so the search
    // passes over it and ends at the terminator with null.
    EXPECT_EQ(StrNextCharMatch("\x8a\\x", '\\'), nullptr);
    EXPECT_EQ(StrNextCharMatchNoCase("\x8a"
                                     "ax",
                                     'A'),
              nullptr);
    // With the state off the same bytes are two characters each, so the 'a' is a letter again and
    // folds to 'A'.
    doubleByte(false);
    EXPECT_EQ(StrCompareNoCase("\x8a"
                               "a",
                               "\x8a"
                               "A"),
              0);
}

/* ---- copying and appending ---------------------------------------------------------------- */

TEST_F(StrBase, CopyAndAppend) {
    char buffer[32];
    // The filler shows that the terminator was stored by StrCopy and was not there beforehand.
    memset(buffer, 'z', sizeof buffer);
    char* end = StrCopy(buffer, "abc");
    // The returned pointer stands on the new terminator, so further text can be written from there
    // without measuring the string again.
    EXPECT_EQ(end, buffer + 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(StrAppend(buffer, "de"), buffer + 5);
    EXPECT_STREQ(buffer, "abcde");
    // A null source copies as an empty string, while a null destination gives null.
    EXPECT_EQ(StrCopy(buffer, nullptr), buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(StrCopy(nullptr, "x"), nullptr);
}

TEST_F(StrBase, CopySizedKeepsWholeCharacters) {
    doubleByte(true);
    char buffer[8];
    memset(buffer, 'z', sizeof buffer);
    // "ab" then a double-byte character: with 4 bytes only one byte of room is left for it.
    EXPECT_EQ(StrCopySized(buffer, 4, "ab\x88\x9f"), 2);
    EXPECT_STREQ(buffer, "ab");
    // Five bytes hold the four of text plus the terminator. The return value counts the text bytes
    // without the terminator.
    EXPECT_EQ(StrCopySized(buffer, 5, "ab\x88\x9f"), 4);
    EXPECT_STREQ(buffer, "ab\x88\x9f");
    // One byte has room for the terminator alone, which is a success of length 0. Size 0 cannot
    // hold even that and is refused with -1.
    EXPECT_EQ(StrCopySized(buffer, 1, "abc"), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(StrCopySized(buffer, 0, "abc"), -1);
    EXPECT_EQ(StrCopySized(nullptr, 4, "abc"), -1);
}

TEST_F(StrBase, CopyRangeTerminatesOnlyWhenTheSourceEndedInside) {
    doubleByte(true);
    char buffer[16];
    memset(buffer, 'z', sizeof buffer);
    char* end = StrCopyRange(buffer,
                             "ab\x88\x9f"
                             "c",
                             3); // the wide character straddles byte 3
    EXPECT_EQ(end, buffer + 2);
    EXPECT_EQ(buffer[2], 'z'); // no terminator stored
    // The source ends after two bytes, inside the range of three, so its terminator is copied too.
    // With a range of exactly two, as below, it lies outside and the byte after the copy keeps its
    // filler, leaving termination to the caller.
    end = StrCopyRange(buffer, "ab", 3);
    EXPECT_EQ(end, buffer + 2);
    EXPECT_EQ(buffer[2], 0);
    memset(buffer, 'z', sizeof buffer);
    end = StrCopyRange(buffer, "ab", 2);
    EXPECT_EQ(end, buffer + 2);
    EXPECT_EQ(buffer[2], 'z');

    // The sized form takes characters that begin within the range, and always terminates.
    memset(buffer, 'z', sizeof buffer);
    // The wide character begins at byte 2, inside the range of 3, and is taken whole, so 4 bytes
    // are stored. The unsized form above dropped the same character because it ends past byte 3.
    EXPECT_EQ(StrCopyRangeSized(buffer, 16,
                                "ab\x88\x9f"
                                "c",
                                3),
              4);
    EXPECT_STREQ(buffer, "ab\x88\x9f");
    // Here the buffer is the limit: 4 bytes leave 3 for text, "ab" takes two, and the wide
    // character does not fit in the last one.
    EXPECT_EQ(StrCopyRangeSized(buffer, 4,
                                "ab\x88\x9f"
                                "c",
                                9),
              2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(StrCopyRangeSized(buffer, 0, "ab", 2), -1);
}

TEST_F(StrBase, AppendSizedNeedsATerminatorInsideTheBuffer) {
    char buffer[8] = "abc";
    // Of 8 bytes, 3 are in use and 1 is kept for the terminator, so 4 characters of the source are
    // appended. The result counts the added bytes, not the new length.
    EXPECT_EQ(StrAppendSized(buffer, 8, "defghij"), 4);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(StrAppendSized(buffer, 8, "x"), -1); // full: no terminator in the first 7 bytes
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(StrAppendSized(unterminated, 4, "x"), -1);
    EXPECT_EQ(StrAppendSized(nullptr, 4, "x"), -1);

    char other[8] = "ab";
    EXPECT_EQ(StrAppendRangeSized(other, 8, "cdefgh", 2), 2);
    EXPECT_STREQ(other, "abcd");
    // The range of 5 is longer than "xyz", so the copy stops at the terminator and stores it: 4 +
    // 3 characters plus the terminator fill the 8 bytes exactly.
    char* end = StrAppendRange(other, "xyz", 5);
    EXPECT_EQ(end, other + 7);
    EXPECT_STREQ(other, "abcdxyz");
}

TEST_F(StrBase, ConvertCharPadAndTerminate) {
    char buffer[16];
    // The new character comes before the old one: '/' is replaced by '\\'. StrReplaceChar takes
    // them the other way round.
    char* end = StrConvertChar(buffer, "a/b/c", '\\', '/');
    EXPECT_STREQ(buffer, "a\\b\\c");
    EXPECT_EQ(end, buffer + 5);

    char pad[8];
    // Zeroing the buffer puts a terminator behind the padding whether or not StrPad stores one.
    memset(pad, 0, sizeof pad);
    EXPECT_EQ(StrPad(pad, 3, '.'), pad + 3);
    EXPECT_STREQ(pad, "...");
    memset(pad, 0, sizeof pad);
    // The length is in bytes, and another character is stored while fewer than 3 are filled: after
    // one wide character 2 are filled, so a second goes in and ends at 4. A buffer padded with
    // wide characters needs that spare byte.
    EXPECT_EQ(StrPad(pad, 3, 0x889f), pad + 4); // the last double-byte character ends one beyond
    EXPECT_EQ(StrPad(pad, 3, 0), pad);          // nothing to store: no endless loop

    char text[] = "abc  \t";
    // Characters of the set are cut from the end, in place, and the start of the text is returned.
    // Blanks at the front or between words stay, and an empty set cuts nothing.
    EXPECT_EQ(StrTerminate(text, " \t"), text);
    EXPECT_STREQ(text, "abc");
    char inner[] = " a b ";
    StrTerminate(inner, " ");
    EXPECT_STREQ(inner, " a b");
    char all[] = "   ";
    StrTerminate(all, " ");
    EXPECT_STREQ(all, "");
    char kept[] = "abc ";
    StrTerminate(kept, "");
    EXPECT_STREQ(kept, "abc ");
    EXPECT_EQ(StrTerminate(nullptr, " "), nullptr);
}

/* ---- new strings -------------------------------------------------------------------------- */

TEST_F(StrBase, DuplicatesIntoPools) {
    MemPoolId pool = MemGetDefaultPoolId();
    Owned copy(StrDuplicateIntoPool("text", pool));
    EXPECT_EQ(copy.str(), "text");
    EXPECT_EQ(StrDuplicateIntoPool(nullptr, pool), nullptr);
    // An empty text gives null here, so there is no block to free.
    EXPECT_EQ(StrDuplicateIntoPoolNullIfEmpty("", pool), nullptr);
    Owned some(StrDuplicateIntoPoolNullIfEmpty("x", pool));
    EXPECT_EQ(some.str(), "x");
    Owned range(StrDuplicateRangeIntoPool("abcdef", pool, 3));
    EXPECT_EQ(range.str(), "abc");
    // A range longer than the text stops at the terminator, while a negative one is refused with
    // null.
    Owned longer(StrDuplicateRangeIntoPool("ab", pool, 10));
    EXPECT_EQ(longer.str(), "ab");
    EXPECT_EQ(StrDuplicateRangeIntoPool("ab", pool, -1), nullptr);
    EXPECT_EQ(StrDuplicateRangeIntoPool(nullptr, pool, 2), nullptr);
}

TEST_F(StrBase, DuplicateRangeNeverSplitsADoubleByteCharacter) {
    doubleByte(true);
    // Two bytes would take 'a' and half of the wide character, so the copy ends after 'a'.
    Owned range(StrDuplicateRangeIntoPool("a\x88\x9f", MemGetDefaultPoolId(), 2));
    EXPECT_EQ(range.str(), "a");
}

TEST_F(StrBase, DuplicatesUpToACharacter) {
    // The functions share one signature, so a table can drive them. They differ when the character
    // is absent: the forms that cut at the first match return the whole text, while the forms that
    // cut at the last match return null, seen here as "(null)".
    struct {
        char* (*function)(const char*, int32_t);
        const char* text;
        int32_t character;
        const char* expected;
    } cases[] = {
        {StrDuplicateToChar, "abc", 'x', "abc"},
        {StrDuplicateToChar, "a/b/c", '/', "a"},
        {StrDuplicateToCharWithTerm, "a/b/c", '/', "a/"},
        {StrDuplicateToCharWithTerm, "abc", 'x', "abc"},
        {StrDuplicateToLastChar, "abc", 'x', "(null)"},
        {StrDuplicateToLastChar, "a/b/c", '/', "a/b"},
        {StrDuplicateToLastCharWithTerm, "a/b/c", '/', "a/b/"},
        {StrDuplicateToLastCharWithTerm, "abc", 'x', "(null)"},
        {StrDuplicateToChar, nullptr, 'x', "(null)"},
    };
    for (const auto& c : cases) {
        Owned result(c.function(c.text, c.character));
        // The row with a null text needs the substitute, because a null char pointer must not be
        // inserted into a stream.
        EXPECT_EQ(result.str(), c.expected) << (c.text ? c.text : "(null)") << " " << char(c.character);
    }
}

TEST_F(StrBase, DuplicatesUpToADelimiterOrSubString) {
    const int32_t delimiters[] = {';', '='};
    // The earliest delimiter in the text wins, not the first in the array: '=' at byte 3 comes
    // before ';' at byte 9, though ';' is listed first.
    Owned key(StrDuplicateToVariableDelimChar("key=value;x", delimiters, 2));
    EXPECT_EQ(key.str(), "key");
    // Without a delimiter the result is null, unlike StrDuplicateToChar, which then copies the
    // whole text.
    EXPECT_EQ(StrDuplicateToVariableDelimChar("plain", delimiters, 2), nullptr);
    EXPECT_EQ(StrFindVariableDelimiter("a;b", delimiters, 0), nullptr);

    Owned head(StrDuplicateToSubString("name: value", ": "));
    EXPECT_EQ(head.str(), "name");
    Owned none(StrDuplicateToSubString("name", "x"));
    EXPECT_EQ(none.p, nullptr);
    Owned folded(StrDuplicateToSubStringNoCase("abcENDdef", "end"));
    EXPECT_EQ(folded.str(), "abc");
}

TEST_F(StrBase, DuplicateToSubStringTracesBadArguments) {
    TraceSetCallback(TraceToStdOut);
    std::string out = hvtest::CaptureStdout([] {
        EXPECT_EQ(StrDuplicateToSubString(nullptr, "x"), nullptr);
        EXPECT_EQ(StrDuplicateToSubStringNoCase("x", nullptr), nullptr);
    });
    // TearDown resets just the lead byte state, so the callback has to be cleared here or later
    // tests would go on tracing to standard output.
    TraceSetCallback(nullptr);
    EXPECT_NE(out.find("STRING"), std::string::npos) << out;
    // A null argument is expected in glibc's %p spelling, "(nil)", and another pointer as 0x
    // followed by its digits.
    EXPECT_NE(out.find("StrDuplicateToSubString((nil), 0x"), std::string::npos) << out;
    EXPECT_NE(out.find("StrDuplicateToSubStringNoCase(0x"), std::string::npos) << out;
    EXPECT_NE(out.find(", (nil)) - bad args"), std::string::npos) << out;
}

TEST_F(StrBase, CatAndJoin) {
    // The list ends at the first null pointer. An empty string adds nothing but does not end it,
    // so "d" is still joined.
    Owned all(StrCat("a", "bc", "", "d", static_cast<const char*>(nullptr)));
    EXPECT_EQ(all.str(), "abcd");
    // A null in the middle ends the list there, and the pieces behind it are left out.
    Owned stopped(StrCat("a", static_cast<const char*>(nullptr), "never", static_cast<const char*>(nullptr)));
    EXPECT_EQ(stopped.str(), "a");
    Owned empty(StrCat(static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)));
    EXPECT_EQ(empty.str(), "");

    // Taken before the first join, so that three calls ending in one live block must raise the
    // count by exactly 1.
    int32_t before = MemUsedCount();
    // The variable has to start as null, since StrJoin takes what it holds as the text so far and
    // frees that block when it puts a longer one in its place.
    char* joined = nullptr;
    EXPECT_NE(StrJoin(&joined, "first"), nullptr); // an unset variable keeps the first piece
    StrJoin(&joined, ", ");
    EXPECT_EQ(StrJoin(&joined, "second"), joined);
    EXPECT_STREQ(joined, "first, second");
    EXPECT_EQ(MemUsedCount(), before + 1); // every replaced block was freed
    MemFree(&joined);
    EXPECT_EQ(StrJoin(nullptr, "x"), nullptr);
}

TEST_F(StrBase, CaseConversionTouchesOnlyAsciiLetters) {
    char* lower = nullptr;
    // 0xc9 is a capital letter in Latin-1 but lies outside ASCII, so it comes back unchanged.
    ASSERT_EQ(StrConvertToLower(&lower, "MiXeD 123 \xc9"), 1);
    Owned l(lower);
    EXPECT_EQ(l.str(), "mixed 123 \xc9");
    char* upper = nullptr;
    ASSERT_EQ(StrConvertToUpper(&upper, "MiXeD [z]"), 1);
    Owned u(upper);
    EXPECT_EQ(u.str(), "MIXED [Z]");
    EXPECT_EQ(StrConvertToUpper(nullptr, "x"), 0);

    doubleByte(true);
    char* wide = nullptr;
    ASSERT_EQ(StrConvertToUpper(&wide, "a\x8a"
                                       "a"),
              1);
    Owned w(wide);
    EXPECT_EQ(w.str(), "A\x8a"
                       "a"); // the trail byte is part of a character, not a letter
}

TEST_F(StrBase, ReplaceCharMayGrowEveryCharacter) {
    Owned plain(StrReplaceChar("a.b.c", '.', '/'));
    EXPECT_EQ(plain.str(), "a/b/c");
    EXPECT_EQ(StrReplaceChar(nullptr, 'a', 'b'), nullptr);
    doubleByte(true);
    Owned wide(StrReplaceChar("xxxx", 'x', 0x889f)); // 4 bytes become 8, within 2 * 5
    EXPECT_EQ(wide.str(), "\x88\x9f\x88\x9f\x88\x9f\x88\x9f");
}

/* ---- wildcard patterns -------------------------------------------------------------------- */

TEST_F(StrBase, WildcardPatternsBecomeRegularExpressions) {
    // '*' becomes ".*" and '?' becomes ".", while characters that are special in an extended
    // regular expression get a backslash. The flag adds '^' and '$', without which the pattern
    // would match anywhere inside a name; an empty anchored pattern thus matches just an empty
    // name.
    struct {
        const char* pattern;
        int32_t anchored;
        const char* expected;
    } cases[] = {
        {"a*.txt", 1, "^a.*\\.txt$"},
        {"f?le", 0, "f.le"},
        {"$()+.[]^{|}", 0, "\\$\\(\\)\\+\\.\\[\\]\\^\\{\\|\\}"},
        {"a\\b", 0, "a\\\\b"},
        {"~ #!", 0, "~ #!"},
        {"", 1, "^$"},
    };
    for (const auto& c : cases) {
        char* out = nullptr;
        ASSERT_EQ(StrBuildRegExpLiteral(&out, c.pattern, c.anchored), 1);
        Owned re(out);
        EXPECT_EQ(re.str(), c.expected) << c.pattern;
    }
    char* out = nullptr;
    // This form takes no flag and leaves the anchors out, so "x*" gives "x.*".
    ASSERT_EQ(StrBuildRegExp(&out, "x*"), 1);
    Owned plain(out);
    EXPECT_EQ(plain.str(), "x.*");
    EXPECT_EQ(StrBuildRegExp(nullptr, "x"), 0);
}

TEST_F(StrBase, WildcardExpressionMatchesLikeTheWildcard) {
    char* out = nullptr;
    ASSERT_EQ(StrBuildRegExpLiteral(&out, "a*.txt", 1), 1);
    Owned re(out);

    regex_t compiled;
    // The escapes are written for the extended syntax. In the basic syntax "\\(" would open a
    // group instead of standing for a parenthesis.
    ASSERT_EQ(regcomp(&compiled, re.p, REG_EXTENDED | REG_NOSUB), 0);
    EXPECT_EQ(regexec(&compiled, "abc.txt", 0, nullptr, 0), 0);
    // '*' also matches an empty run. The three refusals that follow check the escaped dot, the '^'
    // anchor and the '$' anchor in turn.
    EXPECT_EQ(regexec(&compiled, "a.txt", 0, nullptr, 0), 0);
    EXPECT_EQ(regexec(&compiled, "abctxt", 0, nullptr, 0), REG_NOMATCH);
    EXPECT_EQ(regexec(&compiled, "xabc.txt", 0, nullptr, 0), REG_NOMATCH);
    EXPECT_EQ(regexec(&compiled, "abc.txt.bak", 0, nullptr, 0), REG_NOMATCH);
    regfree(&compiled);

    // grep -E judges the same expression over a file of names.
    hvtest::TempHome home;
    const std::string names = home.file("names");
    hvtest::WriteFile(names, "abc.txt\nabctxt\na.txt\nb.txt\nabc.txt.bak\n");
    // The "--" ends grep's options, so the expression is read as a pattern whatever it starts
    // with.
    hvtest::RunResult grep = hvtest::RunProgram("/usr/bin/grep", {"-E", "--", re.p, names});
    EXPECT_EQ(grep.status, 0) << grep.err;
    EXPECT_EQ(grep.out, "abc.txt\na.txt\n");
}

TEST_F(StrBase, WildcardSpecialsMatchThemselves) {
    const char* literal = "r(1)+[x]{2}|$^.\\";
    char* out = nullptr;
    ASSERT_EQ(StrBuildRegExpLiteral(&out, literal, 1), 1);
    Owned re(out);
    regex_t compiled;
    ASSERT_EQ(regcomp(&compiled, re.p, REG_EXTENDED | REG_NOSUB), 0) << re.str();
    EXPECT_EQ(regexec(&compiled, literal, 0, nullptr, 0), 0);
    // If the parentheses were left unescaped they would form a group around '1', and this text
    // without them would match. The refusal shows they are taken literally.
    EXPECT_EQ(regexec(&compiled, "r1+[x]{2}|$^.\\", 0, nullptr, 0), REG_NOMATCH);
    regfree(&compiled);
}

TEST_F(StrBase, WildcardLeavesDoubleByteTrailBytesAlone) {
    doubleByte(true);
    // The trail byte 0x5c is the backslash; inside a character it must not be doubled.
    char* out = nullptr;
    // The trail byte stays single, and the '*' after the whole character is still turned into
    // ".*".
    ASSERT_EQ(StrBuildRegExpLiteral(&out, "\x83\x5c*", 0), 1);
    Owned re(out);
    EXPECT_EQ(re.str(), "\x83\x5c.*");
}

/* ---- searching ---------------------------------------------------------------------------- */

TEST_F(StrBase, CharacterSearches) {
    const char text[] = "a/b/C";
    EXPECT_EQ(StrNextCharMatch(text, '/'), text + 1);
    EXPECT_EQ(StrNextCharMatch(text, 'x'), nullptr);
    EXPECT_EQ(StrNextCharMatch(nullptr, 'x'), nullptr);
    EXPECT_EQ(StrLastCharMatch(text, '/'), text + 3);
    EXPECT_EQ(StrLastCharMatch(text, 'x'), nullptr);
    EXPECT_EQ(StrNextCharMatchNoCase(text, 'c'), text + 4);
    // The range counts bytes: 'b' is the third byte, so 3 reaches it and 2 does not.
    EXPECT_EQ(StrNextCharMatchRange(text, 'b', 3), text + 2);
    EXPECT_EQ(StrNextCharMatchRange(text, 'b', 2), nullptr);

    doubleByte(true);
    const char wide[] = "a\x88\x9f"
                        "b";
    // A wide match returns the address of its lead byte.
    EXPECT_EQ(StrNextCharMatch(wide, 0x889f), wide + 1);
    EXPECT_EQ(StrNextCharMatch(wide, 0x9f), nullptr);           // a trail byte is not a character
    EXPECT_EQ(StrNextCharMatchRange(wide, 0x889f, 2), nullptr); // it ends at byte 3
    EXPECT_EQ(StrNextCharMatchRange(wide, 0x889f, 3), wide + 1);
}

TEST_F(StrBase, SubStringSearches) {
    const char text[] = "one Two three two";
    // The search minds case and passes "Two" at byte 4 to find "two" at byte 14; the folding form
    // stops at byte 4.
    EXPECT_EQ(StrFindSubString(text, "two"), text + 14);
    EXPECT_EQ(StrFindSubStringNoCase(text, "two"), text + 4);
    EXPECT_EQ(StrFindSubString(text, "twos"), nullptr);
    // An empty search text finds nothing, where strstr would return the start of the text.
    EXPECT_EQ(StrFindSubString(text, ""), nullptr);
    EXPECT_EQ(StrFindSubString(nullptr, "a"), nullptr);
    EXPECT_EQ(StrFindSubString(text, nullptr), nullptr);
    // "aa" fails on its second byte, and the search must then resume at byte 1. Resuming after the
    // bytes already compared would miss the match.
    const char again[] = "aab";
    EXPECT_EQ(StrFindSubString(again, "ab"), again + 1);
}

/* ---- tokeniser ---------------------------------------------------------------------------- */

TEST_F(StrBase, TokensAreCutAndTheTextRestored) {
    // The text must be a writable array, as the tokeniser cuts it in place. It must also outlive
    // the later calls, which pass null to go on from where the last one stopped.
    char text[] = "a,,b";
    char* t = StrToken(text, ",");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "a");
    // memcmp over five bytes is needed because a string comparison would stop at the terminator
    // placed in the cut.
    EXPECT_EQ(memcmp(text, "a\0,b", 5), 0); // the cut delimiter holds a terminator
    t = StrToken(nullptr, ",");
    ASSERT_NE(t, nullptr);
    // Two delimiters in a row enclose an empty token, where strtok would skip over them.
    EXPECT_STREQ(t, "");
    EXPECT_EQ(t, text + 2);
    // The second call first puts back the comma it cut before, then cuts the next one, so at most
    // one delimiter is missing at a time.
    EXPECT_EQ(memcmp(text, "a,\0b", 5), 0);
    t = StrToken(nullptr, ",");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "b");
    // The last token ends at the text's own terminator, so nothing is cut and the text is whole
    // again before null is returned.
    EXPECT_STREQ(text, "a,,b");
    EXPECT_EQ(StrToken(nullptr, ","), nullptr);
    EXPECT_EQ(StrToken(nullptr, ","), nullptr);
}

TEST_F(StrBase, TokenDelimitersMayChangeAndBeDoubleByte) {
    doubleByte(true);
    char text[] = "k=v\x88\x9fw";
    EXPECT_STREQ(StrToken(text, "="), "k");
    const char wideSet[] = "\x88\x9f";
    // The set may differ from call to call: the '=' cut by the first call is restored although
    // this set does not contain it. The wide delimiter is matched as one character, and both its
    // bytes are skipped.
    EXPECT_STREQ(StrToken(nullptr, wideSet), "v");
    EXPECT_STREQ(StrToken(nullptr, wideSet), "w");
    EXPECT_STREQ(text, "k=v\x88\x9fw"); // the double-byte delimiter came back whole
    EXPECT_EQ(StrToken(nullptr, "="), nullptr);
    char none[] = "";
    // An empty text still yields one empty token before null, unlike strtok.
    EXPECT_STREQ(StrToken(none, ","), "");
    EXPECT_EQ(StrToken(nullptr, ","), nullptr);
}

/* ---- numbers and booleans ----------------------------------------------------------------- */

TEST_F(StrBase, Booleans) {
    // 7 is neither boolean result, so a variable that was left alone can be told from one that was
    // set.
    int32_t value = 7;
    EXPECT_EQ(StrToBoolean("true", &value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(StrToBoolean("FaLsE", &value), 1);
    EXPECT_EQ(value, 0);
    value = 7;
    EXPECT_EQ(StrToBoolean("yes", &value), 0);
    // The whole text has to match apart from case: a trailing blank is enough to refuse it.
    EXPECT_EQ(StrToBoolean("TRUE ", &value), 0);
    EXPECT_EQ(StrToBoolean(nullptr, &value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(StrToBoolean("TRUE", nullptr), 0);

    char* text = nullptr;
    ASSERT_EQ(StrFromBoolean(&text, 5), 1);
    Owned t(text);
    EXPECT_EQ(t.str(), "TRUE");
    // The variable can be reused because t already owns the first block; otherwise that block
    // would be lost here.
    ASSERT_EQ(StrFromBoolean(&text, 0), 1);
    Owned f(text);
    EXPECT_EQ(f.str(), "FALSE");
}

// What the C library makes of a text: "%lld%c" converting exactly the number, within
// [minimum, maximum]. Where sscanf would clamp an overflowing number (strtoll reports
// ERANGE for it) the conversion is refused instead.
static bool libraryParse(const char* text, long long minimum, long long maximum, long long* value) {
    char after = 0;
    // The %c catches leftovers: "12" converts one item, "12a" two and "a12" none, so a result of 1
    // means that nothing follows the number.
    int converted = sscanf(text, "%lld%c", value, &after);
    // strtoll sets errno on failure but does not clear it on success, so an old ERANGE would spoil
    // the check.
    errno = 0;
    strtoll(text, nullptr, 10);
    // The count is tested first, so value is not read when nothing was stored in it. For
    // "2147483648" the conversion itself succeeds, and the 32-bit maximum is what refuses it.
    return converted == 1 && errno != ERANGE && *value >= minimum && *value <= maximum;
}

TEST_F(StrBase, IntegerTextsAgreeWithTheCLibrary) {
    // Leading white space, a sign and leading zeros are accepted, while anything behind the number
    // is refused: "0x10" stops after its 0, and "12 " fails on the blank. The long values stand on
    // both sides of the 32-bit and 64-bit limits.
    const char* cases[] = {"12",
                           "-7",
                           "+5",
                           "  42",
                           "\t\n9",
                           "0",
                           "-0",
                           "007",
                           "12 ",
                           "12a",
                           "a12",
                           "",
                           " ",
                           "-",
                           "+",
                           "- 5",
                           "0x10",
                           "1e3",
                           "3.0",
                           "2147483647",
                           "-2147483648",
                           "2147483648",
                           "-2147483649",
                           "4294967296",
                           "9223372036854775807",
                           "-9223372036854775808",
                           "9223372036854775808",
                           "99999999999999999999",
                           "12\n"};
    for (const char* text : cases) {
        long long expected = 0;
        const bool ok32 = libraryParse(text, INT32_MIN, INT32_MAX, &expected);
        // None of the texts stands for 99, so finding it afterwards proves that a refused text
        // left the variable alone.
        int32_t value32 = 99;
        EXPECT_EQ(StrToInteger(text, &value32), ok32 ? 1 : 0) << "'" << text << "'";
        if (ok32) {
            EXPECT_EQ(value32, expected) << text;
        } else {
            EXPECT_EQ(value32, 99) << text; // untouched on failure
        }

        const bool ok64 = libraryParse(text, INT64_MIN, INT64_MAX, &expected);
        int64_t value64 = 99;
        EXPECT_EQ(StrToInt64(text, &value64), ok64 ? 1 : 0) << "'" << text << "'";
        if (ok64) {
            EXPECT_EQ(value64, expected) << text;
        }
    }
}

TEST_F(StrBase, IntegerTextEdges) {
    int32_t value = 99;
    EXPECT_EQ(StrToInteger("12", &value), 1);
    EXPECT_EQ(value, 12);
    // A null text succeeds with 0, although an empty text is refused.
    EXPECT_EQ(StrToInteger(nullptr, &value), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(StrToInteger("12", nullptr), 0);
    // Out of range is refused, never cut to 32 bits or clamped.
    EXPECT_EQ(StrToInteger("4294967296", &value), 0);
    int64_t big = 0;
    EXPECT_EQ(StrToInt64("9223372036854775808", &big), 0);
    EXPECT_EQ(StrToInt64("-9223372036854775808", &big), 1);
    EXPECT_EQ(big, INT64_MIN);
    EXPECT_EQ(StrToInt64(nullptr, &big), 1);
    EXPECT_EQ(big, 0);
}

TEST_F(StrBase, NumbersAsText) {
    // Negative values print in hexadecimal as their unsigned bit pattern, so -1 gives eight f
    // digits. The 32-bit form puts "0x" in front and the 64-bit form below does not.
    struct {
        int32_t (*function)(char**, int32_t);
        int32_t value;
        const char* expected;
    } narrow[] = {
        {StrFromInteger, 0, "0"},
        {StrFromInteger, INT32_MIN, "-2147483648"},
        {StrFromInteger, INT32_MAX, "2147483647"},
        {StrHexFromInteger, 255, "0xff"},
        {StrHexFromInteger, -1, "0xffffffff"},
        {StrHexFromInteger, INT32_MIN, "0x80000000"},
    };
    for (const auto& c : narrow) {
        char* out = nullptr;
        ASSERT_EQ(c.function(&out, c.value), 1);
        Owned text(out);
        EXPECT_EQ(text.str(), c.expected);
    }
    struct {
        int32_t (*function)(char**, int64_t);
        int64_t value;
        const char* expected;
    } wide[] = {
        {StrFromInt64, INT64_MIN, "-9223372036854775808"},
        {StrFromInt64, 5000000000LL, "5000000000"},
        {StrHexFromInt64, 255, "ff"},
        {StrHexFromInt64, -1, "ffffffffffffffff"},
    };
    for (const auto& c : wide) {
        char* out = nullptr;
        ASSERT_EQ(c.function(&out, c.value), 1);
        Owned text(out);
        EXPECT_EQ(text.str(), c.expected);
    }
    EXPECT_EQ(StrFromInteger(nullptr, 1), 0);

    char* ip = nullptr;
    // The first part of the address is the highest byte of the number. The u suffix is needed
    // because 192 shifted left by 24 does not fit a signed 32-bit int.
    ASSERT_EQ(StrFromIpAddr(&ip, (192u << 24) | (168u << 16) | (0u << 8) | 1u), 1);
    Owned address(ip);
    EXPECT_EQ(address.str(), "192.168.0.1");
    ASSERT_EQ(StrFromIpAddr(&ip, 0xffffffffu), 1);
    Owned broadcast(ip);
    EXPECT_EQ(broadcast.str(), "255.255.255.255");
}

TEST_F(StrBase, InlineNumbersShareOneBuffer) {
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would not give an int constant.
    char* first = StrFromIntegerInline(-2147483647 - 1);
    EXPECT_STREQ(first, "-2147483648");
    // The text lives in the context and not in a pool block, so it must not be freed.
    EXPECT_EQ(first, gtHvContext.strings.numberBuffer);
    // The second call writes over the first result: the pointers are equal and first now reads
    // "ffffffff". A caller that needs both texts has to copy the first before the second call.
    // This form also leaves out the "0x" that StrHexFromInteger adds.
    char* second = StrHexFromIntegerInline(-1);
    EXPECT_EQ(second, first);
    EXPECT_STREQ(first, "ffffffff");
}

/* ---- 16-bit character arrays -------------------------------------------------------------- */

TEST_F(StrBase, SixteenBitArraysRoundTrip) {
    doubleByte(true);
    unsigned char units[16];
    // The filler shows where writing stopped: byte 6 is still 0xee afterwards, so no terminating
    // unit is added.
    memset(units, 0xee, sizeof units);
    // The limit counts characters and the result counts bytes: three characters make 6 bytes. With
    // the limit of 2 further down, "abc" gives 4.
    EXPECT_EQ(StrToUnicode(units,
                           "A\x88\x9f"
                           "b",
                           8),
              6);
    // Each unit is stored low byte first, so 0x889f appears as 0x9f, 0x88.
    const unsigned char expected[] = {'A', 0, 0x9f, 0x88, 'b', 0, 0xee};
    EXPECT_EQ(memcmp(units, expected, sizeof expected), 0);
    EXPECT_EQ(StrToUnicode(units, "abc", 2), 4);

    char* text = nullptr;
    // The length given is in bytes, and the result is the length of the text without its
    // terminator: 1 + 2 + 1 = 4.
    EXPECT_EQ(StrFromUnicode(&text, expected, 6), 4);
    Owned back(text);
    EXPECT_EQ(back.str(), "A\x88\x9f"
                          "b");
    // Five bytes hold two whole units, 'A' and the wide character, which make 3 bytes of text.
    EXPECT_EQ(StrFromUnicode(&text, expected, 5), 3); // an odd last byte is not a unit
    Owned odd(text);
    EXPECT_EQ(odd.str(), "A\x88\x9f");
    EXPECT_EQ(StrFromUnicode(&text, expected, -2), -1);
    EXPECT_EQ(StrFromUnicode(&text, nullptr, 2), -1);
    EXPECT_EQ(StrFromUnicode(nullptr, expected, 2), -1);
}

/* ---- bounded formatting ------------------------------------------------------------------- */

static int32_t formatWithoutFormat(int32_t* length, char* buffer, int32_t size, ...) {
    va_list args;
    va_start(args, size);
    // The pointer itself is volatile, so the compiler cannot treat it as a known null and the null
    // format reaches the call at run time.
    const char* volatile noFormat = nullptr;
    // The result is kept in a variable because va_end has to run before the function returns.
    const int32_t result = StrFormatVaWithSize(length, buffer, size, noFormat, args);
    va_end(args);
    return result;
}

TEST_F(StrBase, FormatFitsOrCuts) {
    char buffer[8];
    int32_t length = 0;
    // The length includes the terminator: five characters give 6.
    EXPECT_EQ(StrFormatWithSize(&length, buffer, 8, "%s-%d", "ab", 42), 1);
    EXPECT_STREQ(buffer, "ab-42");
    EXPECT_EQ(length, 6);

    char small[4];
    EXPECT_EQ(StrFormat(small, 4, "%s", "abcdef"), 1);
    EXPECT_STREQ(small, "abc");
    // A cut text still counts as success. A length equal to the buffer size does not reveal the
    // cut, since "abc" fits exactly and reports 4 as well.
    EXPECT_EQ(StrFormatWithSize(&length, small, 4, "%s", "abcdef"), 1);
    EXPECT_EQ(length, 4); // the whole buffer
    EXPECT_EQ(StrFormatWithSize(&length, small, 4, "%s", "abc"), 1);
    EXPECT_EQ(length, 4); // exactly fitting is not cut

    char one[1] = {'z'};
    // A one-byte buffer is refused and left untouched, not even a terminator being stored, whereas
    // StrCopySized accepts that size and stores an empty string.
    EXPECT_EQ(StrFormat(one, 1, "%s", "x"), 0);
    EXPECT_EQ(one[0], 'z');
    EXPECT_EQ(StrFormat(nullptr, 8, "x"), 0);
    EXPECT_EQ(formatWithoutFormat(&length, buffer, 8), 0);
}
