// Typed report values: one table of encodings and comparisons, relative constants against a
// fixed report "now", value states, value extraction, blank values and derivation failures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/unique.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"
#include "reptest.h"

namespace {

using reptest::ReportsTest;

// Takes typed report values through encoding, comparison, derivation and release. Most tests are
// tables: a text goes into RepEncodeData, show() turns the resulting object back into a string
// according to its type, and that string is compared with the expected one. Relative constants
// depend on the RepValues fixture, which fixes the zone and the report's "now" before each test.
// The tests release value objects with ObjRelease and returned texts with MemFree. For the day and
// week kinds, flags() writes one character per byte, '1' for any non-zero byte.
std::string flags(const uint8_t* bytes, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out.push_back(bytes[i] ? '1' : '0');
    return out;
}

/* show - a value as the table below writes it */
std::string show(const void* value, int32_t type) {
    char buffer[64];
    switch (type) {
    // These three types share the integer object, so a time passed appears as plain seconds:
    // 23:59:59 is 23*3600 + 59*60 + 59 = 86399.
    case REP_TYPE_INTEGER:
    case REP_TYPE_TIME_PASSED:
    case REP_TYPE_SYSTIME:
        return std::to_string(ObjGetInteger(value));
    case REP_TYPE_STRING:
        return ObjGetString(value);
    case REP_TYPE_BOOLEAN:
        return ObjGetBoolean(value) ? "true" : "false";
    case REP_TYPE_INT64:
    case REP_TYPE_DATA_COUNT:
        return std::to_string(ObjGetInt64(value));
    case REP_TYPE_DATE: {
        auto* d = static_cast<const RepDateO*>(value);
        snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", d->year, d->month, d->day);
        return buffer;
    }
    case REP_TYPE_TIME: {
        auto* t = static_cast<const RepTimeO*>(value);
        // The reserved member is printed too, so each time row in the table also demands that
        // encoding leaves it at 0.
        snprintf(buffer, sizeof buffer, "%02d:%02d:%02d/%d", t->hour, t->minute, t->second, t->reserved);
        return buffer;
    }
    case REP_TYPE_HDWMY: {
        auto* h = static_cast<const RepHdwmyO*>(value);
        // The unit appears as its number: "3W" gives 3x2 and "12Y" gives 12x4.
        return std::to_string(h->count) + "x" + std::to_string(h->unit);
    }
    case REP_TYPE_DAYS_IN_WEEK:
        // Byte 0 is Monday, so "MOFR" sets bytes 0 and 4. The eighth byte belongs to no weekday
        // and is expected to stay 0.
        return flags(static_cast<const RepDaysInWeekO*>(value)->days, 8);
    case REP_TYPE_DAYS_IN_MONTH:
        // Byte n-1 stands for day n, and byte 31 for the last day of the month, whatever its
        // number: "1,15,l" sets bytes 0, 14 and 31.
        return flags(static_cast<const RepDaysInMonthO*>(value)->days, 32);
    case REP_TYPE_WEEKS_IN_MONTH:
        // Bytes 0 to 3 are weeks 1 to 4 and byte 4 is the last week, so "13L" sets bytes 0, 2 and
        // 4.
        return flags(static_cast<const RepWeeksInMonthO*>(value)->weeks, 8);
    default:
        return "?";
    }
}

/* encoded - the shown value of a text, or "FAIL" */
std::string encoded(const char* text, int32_t type) {
    void* value = nullptr;
    if (RepEncodeData(&value, text, type) != 1) {
        // A refused text must leave the out pointer null, which is why this path has nothing to
        // release.
        EXPECT_EQ(value, nullptr);
        return "FAIL";
    }
    // The string is built before the release, since show() reads from the object.
    std::string shown = show(value, type);
    ObjRelease(&value);
    return shown;
}

// Encodes both texts as the same type and reduces the comparison result to its sign, so that the
// table can state 1, 0 or -1 whatever the size of the number returned. Both texts must be valid
// for the type; a refused one is reported as a test failure here.
int32_t compared(const char* a, const char* b, int32_t type) {
    void* x = nullptr;
    void* y = nullptr;
    EXPECT_EQ(RepEncodeData(&x, a, type), 1) << a;
    EXPECT_EQ(RepEncodeData(&y, b, type), 1) << b;
    int32_t c = RepCompareData(x, y, type);
    ObjRelease(&x);
    ObjRelease(&y);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

class RepValues : public ReportsTest {
protected:
    // The report's "now" is set after the base fixture is up. The assertion is fatal, and
    // googletest does not run a test body after a fatal failure in SetUp, so no relative constant
    // is judged against the wrong instant.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        ReportsTest::SetUp();
        ASSERT_EQ(RepSetTimeNow(kNow), 1);
    }
    /* Saturday 2024-06-15 10:20:30 UTC */
    static constexpr TimeT kNow = 1718446830;
};

TEST_F(RepValues, EncodesEveryTypeFromText) {
    struct Case {
        int32_t type;
        const char* text;
        const char* shown;
    };
    // A count of a thousand digits must be refused like any other number out of range. The string
    // needs a name of its own because the table keeps only the pointer from c_str(), which must
    // stay valid until the loop is done.
    const std::string longCount = "now-" + std::string(1000, '1') + "DA";
    // Base words match as prefixes and ignore case, so "nowhere" reads as "now"; "7days" counts as
    // 7DA. Moving a Time keeps only the clock: 14 hours after 10:20:30 is 00:20:30, with the new
    // day lost. The largest second count, 2147483647, is 24855 days and 3:14:07, which takes
    // 10:20:30 back to 07:06:23. For a system time "today" keeps the time of day, so today-1DA is
    // exactly 1718446830 - 86400 = 1718360430.
    const Case cases[] = {
        // data counts: the multiplier suffix, one letter that is not "b" multiplies by 1
        {REP_TYPE_DATA_COUNT, "10KB", "10240"},
        {REP_TYPE_DATA_COUNT, "10k", "10"},
        {REP_TYPE_DATA_COUNT, "10", "10"},
        {REP_TYPE_DATA_COUNT, "7b", "7"},
        {REP_TYPE_DATA_COUNT, "5GB", "5368709120"},
        {REP_TYPE_DATA_COUNT, "2tb", "2199023255552"},
        {REP_TYPE_DATA_COUNT, "KB", "FAIL"},
        {REP_TYPE_DATA_COUNT, "9000PB", "FAIL"}, /* beyond 64 bits: refused, not wrapped */
        {REP_TYPE_DATA_COUNT, "99999999999999999999", "FAIL"},
        // days of the week
        {REP_TYPE_DAYS_IN_WEEK, "MOFR", "10001000"},
        {REP_TYPE_DAYS_IN_WEEK, "sutuWe", "01100010"},
        {REP_TYPE_DAYS_IN_WEEK, "", "00000000"},
        {REP_TYPE_DAYS_IN_WEEK, "MOF", "FAIL"},
        {REP_TYPE_DAYS_IN_WEEK, "MOXX", "FAIL"},
        // days of the month
        {REP_TYPE_DAYS_IN_MONTH, "1,15,l", "10000000000000100000000000000001"},
        {REP_TYPE_DAYS_IN_MONTH, "31,L,", "00000000000000000000000000000011"},
        {REP_TYPE_DAYS_IN_MONTH, "1,,2", "FAIL"},
        {REP_TYPE_DAYS_IN_MONTH, "32", "FAIL"},
        {REP_TYPE_DAYS_IN_MONTH, "0", "FAIL"},
        {REP_TYPE_DAYS_IN_MONTH, "x", "FAIL"},
        // weeks of the month
        {REP_TYPE_WEEKS_IN_MONTH, "13L", "10101000"},
        {REP_TYPE_WEEKS_IN_MONTH, "4l", "00011000"},
        {REP_TYPE_WEEKS_IN_MONTH, "1,3", "FAIL"},
        {REP_TYPE_WEEKS_IN_MONTH, "5", "FAIL"},
        // time passed
        {REP_TYPE_TIME_PASSED, "23:59:59", "86399"},
        {REP_TYPE_TIME_PASSED, "235959", "86399"},
        {REP_TYPE_TIME_PASSED, "24:00:00", "FAIL"},
        {REP_TYPE_TIME_PASSED, "00:60:00", "FAIL"},
        {REP_TYPE_TIME_PASSED, "1:00:00", "FAIL"},
        // dates
        {REP_TYPE_DATE, "2007/01/15", "2007/01/15"},
        {REP_TYPE_DATE, "2007\\01/15", "2007/01/15"},
        {REP_TYPE_DATE, "20070231", "2007/02/31"}, /* the day is not checked against the month */
        {REP_TYPE_DATE, "1899/12/31", "FAIL"},
        {REP_TYPE_DATE, "2007-01-15", "FAIL"},
        {REP_TYPE_DATE, "2007/13/01", "FAIL"},
        {REP_TYPE_DATE, "2007/01/32", "FAIL"},
        {REP_TYPE_DATE, "2007/1/15", "FAIL"},
        // times of day
        {REP_TYPE_TIME, "12:30:05", "12:30:05/0"},
        {REP_TYPE_TIME, "123005", "12:30:05/0"},
        {REP_TYPE_TIME, "today", "FAIL"}, /* "today" is no base word of a Time */
        {REP_TYPE_TIME, "24:00:00", "FAIL"},
        // booleans
        {REP_TYPE_BOOLEAN, "yes", "true"},
        {REP_TYPE_BOOLEAN, "TRUE", "true"},
        {REP_TYPE_BOOLEAN, "Y", "true"},
        {REP_TYPE_BOOLEAN, "n", "false"},
        {REP_TYPE_BOOLEAN, "False", "false"},
        {REP_TYPE_BOOLEAN, "Yes please", "FAIL"},
        // counts of hours, days, weeks, months and years
        {REP_TYPE_HDWMY, "3W", "3x2"},
        {REP_TYPE_HDWMY, "3w", "3x2"},
        {REP_TYPE_HDWMY, "12Y", "12x4"},
        {REP_TYPE_HDWMY, "Y", "FAIL"},
        {REP_TYPE_HDWMY, "12X", "FAIL"},
        {REP_TYPE_HDWMY, "xD", "FAIL"},
        // numbers
        {REP_TYPE_INTEGER, "-42", "-42"},
        {REP_TYPE_INTEGER, "42x", "FAIL"},
        {REP_TYPE_INTEGER, "2147483648", "FAIL"},
        {REP_TYPE_INT64, "9000000000", "9000000000"},
        {REP_TYPE_STRING, "as it is", "as it is"},
        // relative constants against Saturday 2024-06-15 10:20:30
        {REP_TYPE_DATE, "now-7DA", "2024/06/08"},
        {REP_TYPE_DATE, "Now-7days", "2024/06/08"},
        {REP_TYPE_DATE, "today", "2024/06/15"},
        {REP_TYPE_DATE, "NOW", "2024/06/15"},
        {REP_TYPE_DATE, "nowhere", "2024/06/15"},
        {REP_TYPE_DATE, "today+1WE", "2024/06/22"},
        {REP_TYPE_DATE, "now-1MO", "2024/05/15"},
        {REP_TYPE_DATE, "now+1YE", "2025/06/15"},
        {REP_TYPE_DATE, "now-7XX", "FAIL"},
        {REP_TYPE_DATE, "now-DA", "FAIL"},
        {REP_TYPE_DATE, longCount.c_str(), "FAIL"},
        {REP_TYPE_DATE, "now+2147483647YE", "FAIL"}, /* the year would overflow */
        {REP_TYPE_DATE, "now-2000000000MO", "FAIL"}, /* refused, not stepped month by month */
        {REP_TYPE_DATE, "now-10000YE", "-7976/06/15"},
        {REP_TYPE_TIME, "now-2147483647SE", "07:06:23/0"},
        {REP_TYPE_TIME, "now+2HO", "12:20:30/0"},
        {REP_TYPE_TIME, "now+14HO", "00:20:30/0"},
        {REP_TYPE_TIME, "now-1MI", "10:19:30/0"},
        {REP_TYPE_TIME, "now-45SE", "10:19:45/0"},
        {REP_TYPE_SYSTIME, "now", "1718446830"},
        {REP_TYPE_SYSTIME, "today-1DA", "1718360430"},
        {REP_TYPE_SYSTIME, "now+1HO", "1718450430"},
        {REP_TYPE_SYSTIME, "1234", "1234"},
        // no text form
        {REP_TYPE_SELECTION_TREE, "x", "FAIL"},
        {REP_TYPE_PLUGIN_SCREEN, "x", "FAIL"},
        {16, "1", "FAIL"},
    };
    // Sizes use powers of 1024: "2tb" is 2 * 2^40 = 2199023255552. 9000PB would be about 1.01e19,
    // above the signed 64-bit limit of about 9.22e18, and therefore fails.
    for (const Case& c : cases)
        EXPECT_EQ(encoded(c.text, c.type), c.shown) << "type " << c.type << " text '" << c.text << "'";
}

TEST_F(RepValues, ComparesByTypeOrder) {
    struct Case {
        int32_t type;
        const char* a;
        const char* b;
        int32_t order;
    };
    // Counts with different units are compared in hours, with a month taken as 31 days and a year
    // as 365. Strings ignore case, so "abc" comes before "ABD" by its last letter. Day and week
    // sets compare byte by byte from the start: "2" against "1" differs at byte 0, where only the
    // second has its flag, hence -1.
    const Case cases[] = {
        {REP_TYPE_HDWMY, "1W", "7D", 0},   /* 168 hours each */
        {REP_TYPE_HDWMY, "1M", "30D", 1},  /* 744 hours against 720 */
        {REP_TYPE_HDWMY, "1Y", "365D", 0}, /* 8760 hours each */
        {REP_TYPE_HDWMY, "23H", "1D", -1},
        {REP_TYPE_STRING, "abc", "ABD", -1},
        {REP_TYPE_STRING, "Same", "sAME", 0},
        {REP_TYPE_BOOLEAN, "yes", "no", 1},
        {REP_TYPE_DATE, "2007/01/15", "2006/12/31", 1},
        {REP_TYPE_DATE, "20070115", "2007/01/15", 0},
        {REP_TYPE_TIME, "10:00:00", "09:59:59", 1},
        {REP_TYPE_INTEGER, "-1", "1", -1},
        {REP_TYPE_DATA_COUNT, "1KB", "1024", 0},
        {REP_TYPE_DATA_COUNT, "5GB", "4GB", 1},
        {REP_TYPE_DAYS_IN_WEEK, "MO", "TU", 1}, /* at the first difference the chosen day comes after */
        {REP_TYPE_DAYS_IN_WEEK, "MOTU", "TUMO", 0},
        {REP_TYPE_WEEKS_IN_MONTH, "4", "L", 1},
        {REP_TYPE_DAYS_IN_MONTH, "2", "1", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compared(c.a, c.b, c.type), c.order) << "type " << c.type << ": " << c.a << " vs " << c.b;
    // Types without an order compare equal.
    void* a = nullptr;
    void* b = nullptr;
    // Selection trees have no text form, so compared() cannot build them and blank objects are
    // used instead.
    ASSERT_EQ(RepMakeBlankObject(&a, REP_TYPE_SELECTION_TREE), 1);
    ASSERT_EQ(RepMakeBlankObject(&b, REP_TYPE_SELECTION_TREE), 1);
    EXPECT_EQ(RepCompareData(a, b, REP_TYPE_SELECTION_TREE), 0);
    ObjRelease(&a);
    ObjRelease(&b);
}

TEST_F(RepValues, UniqueIdsReadBackFromTheirTextAndCompare) {
    UniqueT id;
    ASSERT_EQ(UniqueCreate(&id), 1);
    const std::string text = UniqueToString(&id);
    void* value = nullptr;
    ASSERT_EQ(RepEncodeData(&value, text.c_str(), REP_TYPE_UNIQUE), 1);
    // Writing an id as text and encoding that text must give back an equal id.
    EXPECT_EQ(UniqueEqual(ObjGetUnique(value), &id), 1);
    void* blank = nullptr;
    ASSERT_EQ(RepMakeBlankObject(&blank, REP_TYPE_UNIQUE), 1);
    // A blank id is the invalid id, so code can recognise a field that was never filled.
    EXPECT_EQ(UniqueIsInvalid(ObjGetUnique(blank)), 1);
    EXPECT_EQ(RepCompareData(value, value, REP_TYPE_UNIQUE), 0);
    // Only inequality is checked, because which of two ids sorts first depends on the id just
    // created.
    EXPECT_NE(RepCompareData(value, blank, REP_TYPE_UNIQUE), 0);
    ObjRelease(&value);
    EXPECT_EQ(RepEncodeData(&value, "not an id", REP_TYPE_UNIQUE), 0);
    ObjRelease(&blank);
}

TEST_F(RepValues, StatesAndTheirTexts) {
    struct Case {
        const char* text;
        int32_t state; /* -1: refused */
    };
    // Matching ignores case and accepts text after the state's word, as in "normal value", but a
    // shortened word such as "Norm" is refused.
    for (const Case& c : {Case{"N/A", 1}, Case{"normal value", 0}, Case{"never", 3}, Case{"UNLIMITED", 4},
                          Case{"Unknown", 2}, Case{"Norm", -1}, Case{"bogus", -1}}) {
        int32_t state = -1;
        EXPECT_EQ(RepStateTextToState(&state, c.text), c.state >= 0 ? 1 : 0) << c.text;
        if (c.state >= 0) {
            EXPECT_EQ(state, c.state) << c.text;
        }
    }
    EXPECT_TRUE(hvtest::Traced("Cannot convert text 'bogus' to state value"));
    for (int32_t state : {0, 1, 2, 3, 4, 5, -1}) {
        char* text = RepStateToText(state);
        const char* expected[] = {"Normal", "N/A", "Unknown", "Never", "Unlimited"};
        // The range test comes before the array access, since 5 and -1 lie outside the five names.
        // Those two still return an allocated text, which is freed like the others.
        EXPECT_STREQ(text, state >= 0 && state <= 4 ? expected[state] : "UNRECOGNISEDSTATE");
        MemFree(&text);
    }
    EXPECT_TRUE(hvtest::Traced("Warning - cannot convert unknown state to text"));
}

TEST_F(RepValues, ExtractsOneValueFromAFilterText) {
    struct Case {
        // Result 1 means a value was found, 2 an opening quote without its partner, and 3 an empty
        // value. The last two members matter only for result 1.
        const char* text;
        int32_t result;
        const char* value;
        char endsAt; /* the character the end pointer points at */
    };
    // The end pointer stays on the character that ended the value. After a quoted value that is
    // the closing quote, so a caller must step over it before reading on. An unquoted value ends
    // at a blank, a tab, a closing bracket or the end of the text. Leading blanks are not skipped,
    // which is why " x" counts as empty.
    for (const Case& c :
         {Case{"'a b' rest", 1, "a b", '\''}, Case{"\"x\"", 1, "x", '"'}, Case{"abc) or", 1, "abc", ')'},
          Case{"abc\tdef", 1, "abc", '\t'}, Case{"abc", 1, "abc", '\0'}, Case{"\"open", 2, "", 0},
          Case{"''", 3, "", 0}, Case{" x", 3, "", 0}}) {
        char* value = nullptr;
        const char* end = nullptr;
        EXPECT_EQ(RepExtractValue(&value, &end, c.text), c.result) << c.text;
        if (c.result == 1) {
            EXPECT_STREQ(value, c.value);
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(*end, c.endsAt) << c.text;
        } else {
            EXPECT_EQ(value, nullptr);
        }
        MemFree(&value);
    }
    EXPECT_TRUE(hvtest::Traced("No closing quote for value '\"open'"));
    EXPECT_TRUE(hvtest::Traced("Value string is of no length!"));
}

TEST_F(RepValues, BlankValuesAndRecords) {
    // Every type number below REP_TYPE_COUNT must have a blank object, including the trees and
    // screens that cannot be encoded from text.
    for (int32_t type = 0; type < REP_TYPE_COUNT; type++) {
        void* value = nullptr;
        ASSERT_EQ(RepMakeBlankObject(&value, type), 1) << type;
        ObjRelease(&value);
    }
    void* value = nullptr;
    EXPECT_EQ(RepMakeBlankObject(&value, 16), 0);
    EXPECT_TRUE(hvtest::Traced("Bad object type 16 passed to RepMakeBlankObject"));

    ListO* fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (int32_t type : {REP_TYPE_STRING, REP_TYPE_DATE}) {
        RepFieldO* field = nullptr;
        ASSERT_EQ(ObjCreate(&field, RepFieldO, REP_FIELD_MAGIC, "s;s;s;s;s;i;i;i;i;i;b;b;o;o;",
                            MemGetDefaultPoolId()),
                  1);
        field->type = type;
        // The list takes the pointer by address, and the test later releases the list alone, not
        // the single fields.
        ListPushLastItem(fields, &field);
    }
    // The blank record gets one value per field, in field order, each of the field's own type and
    // carrying the state passed in.
    RepRecordO* record = RepMakeBlankRecord(fields, REP_STATE_NA);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->values->count, 2);
    auto* first = static_cast<RepRecordFieldO*>(record->values->first->item);
    auto* second = static_cast<RepRecordFieldO*>(record->values->first->next->item);
    EXPECT_EQ(first->state, REP_STATE_NA);
    EXPECT_STREQ(ObjGetString(first->value), "");
    // A blank date is all zeros, which is not a date that could be encoded from text.
    EXPECT_EQ(show(second->value, REP_TYPE_DATE), "0000/00/00");
    ObjRelease(&record);
    ObjRelease(&fields);
}

TEST_F(RepValues, OnlySystemTimesDerive) {
    // System times are held in integer objects, so this one value can be offered both as a system
    // time and as a plain integer.
    void* source = ObjIntegerNew(kNow);
    void* value = nullptr;
    ASSERT_EQ(RepDeriveValue(&value, REP_TYPE_DATE, source, REP_TYPE_SYSTIME), 1);
    EXPECT_EQ(show(value, REP_TYPE_DATE), "2024/06/15");
    ObjRelease(&value);
    ASSERT_EQ(RepDeriveValue(&value, REP_TYPE_TIME, source, REP_TYPE_SYSTIME), 1);
    EXPECT_EQ(show(value, REP_TYPE_TIME), "10:20:30/0");
    ObjRelease(&value);
    EXPECT_EQ(RepDeriveValue(&value, REP_TYPE_STRING, source, REP_TYPE_SYSTIME), 0);
    EXPECT_TRUE(hvtest::Traced("RepDeriveValue - Cannot convert systime fields to type 1"));
    // The declared source type decides, not the object: the same integer that gave a date above is
    // refused once it is called a plain integer.
    EXPECT_EQ(RepDeriveValue(&value, REP_TYPE_DATE, source, REP_TYPE_INTEGER), 0);
    EXPECT_TRUE(hvtest::Traced("RepDeriveValue - Cannot derive type 0"));
    EXPECT_EQ(value, nullptr);
    ObjRelease(&source);
}

TEST_F(RepValues, MovingABreakdownGivesANewOne) {
    TimeBreakdownT now{{10, 20, 30}, {2024, 6, 15, 6}};
    TimeBreakdownT* moved = nullptr;
    // The text is a count followed directly by a unit. With 1 as the last argument the move goes
    // forward, so day 15 becomes 15 + 3 = 18.
    ASSERT_EQ(RepMoveTimeBreakdown(&moved, &now, "3DAYS", 1), 1);
    EXPECT_EQ(moved->date.day, 18);
    EXPECT_EQ(now.date.day, 15); /* the breakdown given is left alone */
    MemFree(&moved);
    EXPECT_EQ(RepMoveTimeBreakdown(&moved, &now, "3", 1), 0);
    EXPECT_TRUE(hvtest::Traced("Unrecognised unit type in RepMoveTimeBreakdown"));
    EXPECT_EQ(RepMoveTimeBreakdown(&moved, &now, "DA", 1), 0);
    EXPECT_TRUE(hvtest::Traced("Could not encode number 'DA' in RepMoveTimeBreakdown"));
    // The count does not fit 32 bits, so the move fails and hands back no breakdown.
    EXPECT_EQ(RepMoveTimeBreakdown(&moved, &now, "99999999999DA", 0), 0);
    EXPECT_EQ(moved, nullptr);
}

} // namespace
