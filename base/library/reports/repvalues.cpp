/*
 * NAME
 *      repvalues - typed report values: encoding from text, relative time constants,
 *      comparison, blank values and records, derivation and value states
 *
 * DESCRIPTION
 *      Users type values into filter constants, restriction bounds, parameters and
 *      templates; this module turns such a text into the value object of a field type.
 *      Relative constants ("now-7DA") are evaluated against the report "now", which lives
 *      in the plug-in data area so that every library of the process sees one moment.
 *
 *      The localised unit and weekday codes are read from the catalogue on first use and
 *      kept for the life of the process; the English codes are always accepted as well.
 *
 *      Every count taken from a text is bounded before it is used: a count part of more
 *      than 999 digits is refused, a relative move of more than ten thousand years (in its
 *      unit) is refused, and a data count whose multiplied value does not fit 64 bits fails
 *      instead of wrapping round.
 */
#include "reports/repvalues.h"

#include <ctype.h>
#include <string.h>

#include <array>
#include <string>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgdata.h"
#include "reports/repfields.h"
#include "reports/reputil.h"

HV_TRACE_MODULE("RPTMAIN")

namespace {

using hv::ScopedObject;

/* The longest count part of a relative time constant. */
constexpr size_t kMaxCountDigits = 999;

const char* const kStateTexts[] = {"Normal", "N/A", "Unknown", "Never", "Unlimited"};

/* ---- localised codes ---- */

struct Codes {
    std::array<std::string, 7> units;    /* years, months, weeks, days, hours, minutes, seconds */
    std::array<std::string, 7> weekdays; /* Monday to Sunday */
    std::string lastDay;                 /* "l" */
    std::string lastWeekUpper;           /* "L" */
    std::string lastWeekLower;           /* "l" */
};

const char* const kEnglishUnits[7] = {"YE", "MO", "WE", "DA", "HO", "MI", "SE"};
const char* const kEnglishWeekdays[7] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

const Codes& codes() {
    static Codes kept;
    static bool loaded = false;
    if (!loaded) {
        for (int32_t i = 0; i < 7; i++) {
            kept.units[i] = LocaleGetStaticString(kEnglishUnits[i], 1050 + i);
            kept.weekdays[i] = LocaleGetStaticString(kEnglishWeekdays[i], 1034 + i);
        }
        kept.lastDay = LocaleGetStaticString("l", 1041);
        kept.lastWeekUpper = LocaleGetStaticString("L", 1042);
        kept.lastWeekLower = LocaleGetStaticString("l", 1043);
        loaded = true;
    }
    return kept;
}

/* sameTwo - the two characters at text equal the code's first two, without regard to case */
bool sameTwo(const char* text, const std::string& code) {
    if (code.size() < 2)
        return false;
    for (int i = 0; i < 2; i++) {
        if (text[i] == '\0' || tolower(static_cast<unsigned char>(text[i])) !=
                                   tolower(static_cast<unsigned char>(code[size_t(i)])))
            return false;
    }
    return true;
}

bool startsNoCase(const char* text, const char* word) {
    return StrCompareRangeNoCase(text, word, int32_t(strlen(word))) == 0 && strlen(text) >= strlen(word);
}

/* ---- the report "now" ---- */

bool nowBreakdown(TimeBreakdownT* out) {
    PlgDataT* data = PlgData();
    if (data != nullptr && data->reportNowSet) {
        const int32_t* w = data->reportNowBreakdown;
        *out = TimeBreakdownT{{w[0], w[1], w[2]}, {w[3], w[4], w[5], w[6]}};
        return true;
    }
    /* Not set yet: the clock stands in, without becoming the report "now". */
    ModuleTrace(10, 0, TRACE_LIBNORMAL, "Report time now not set - using the current time");
    return TimeToBreakdownStruct(out, TimeNow()) == 1;
}

enum class BaseWord { None, Now, Today };

BaseWord baseWord(const char* text, bool todayAllowed) {
    if (startsNoCase(text, "now"))
        return BaseWord::Now;
    if (todayAllowed && startsNoCase(text, "today"))
        return BaseWord::Today;
    return BaseWord::None;
}

/* relativeMoment - the breakdown a text starting with a base word of the given length names */
bool relativeMoment(TimeBreakdownT* out, const char* text, size_t wordLength) {
    TimeBreakdownT now;
    if (!nowBreakdown(&now))
        return false;
    const char sign = text[wordLength];
    if (sign != '-' && sign != '+') {
        *out = now;
        return true;
    }
    TimeBreakdownT* moved = nullptr;
    if (!RepMoveTimeBreakdown(&moved, &now, text + wordLength + 1, sign == '+')) {
        ModuleTrace(11, 1, TRACE_NORMAL,
                    sign == '-' ? "Failed to move time breakdown back"
                                : "Failed to move time breakdown forward");
        return false;
    }
    *out = *moved;
    MemFree(&moved);
    return true;
}

/* ---- small parsers ---- */

bool allDigits(const char* text, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (!isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

int32_t digitsValue(const char* text, size_t count) {
    int32_t value = 0;
    for (size_t i = 0; i < count; i++)
        value = value * 10 + (text[i] - '0');
    return value;
}

/* absoluteTimeOfDay - hhmmss or hh:mm:ss */
bool absoluteTimeOfDay(const char* text, int32_t* hour, int32_t* minute, int32_t* second) {
    const size_t length = strlen(text);
    const char* h = text;
    const char* m = nullptr;
    const char* s = nullptr;
    if (length == 6) {
        m = text + 2;
        s = text + 4;
    } else if (length == 8 && text[2] == ':' && text[5] == ':') {
        m = text + 3;
        s = text + 6;
    } else {
        return false;
    }
    if (!allDigits(h, 2) || !allDigits(m, 2) || !allDigits(s, 2))
        return false;
    *hour = digitsValue(h, 2);
    *minute = digitsValue(m, 2);
    *second = digitsValue(s, 2);
    return *hour <= 23 && *minute <= 59 && *second <= 59;
}

/* ---- value objects ---- */

template <typename T> bool create(T** out, uint32_t magic, const char* format) {
    return ObjCreateInternal(reinterpret_cast<void**>(out), int32_t(sizeof(T)), magic, format, nullptr,
                             MemGetDefaultPoolId()) == 1;
}

bool newDate(void** value, int32_t year, int32_t month, int32_t day) {
    RepDateO* date = nullptr;
    if (!create(&date, REP_DATE_MAGIC, REP_DATE_FORMAT))
        return false;
    date->year = year;
    date->month = month;
    date->day = day;
    *value = date;
    return true;
}

bool newTime(void** value, int32_t hour, int32_t minute, int32_t second) {
    RepTimeO* time = nullptr;
    if (!create(&time, REP_TIME_MAGIC, REP_TIME_FORMAT))
        return false;
    time->hour = hour;
    time->minute = minute;
    time->second = second;
    time->reserved = 0;
    *value = time;
    return true;
}

template <typename T> bool wrap(void** value, T* object) {
    *value = object;
    return object != nullptr;
}

/* ---- encoders, one per type; each returns true with *value set ---- */

bool encodeInteger(void** value, const char* text) {
    int32_t number = 0;
    return StrToInteger(text, &number) == 1 && wrap(value, ObjIntegerNew(number));
}

bool encodeString(void** value, const char* text) {
    return wrap(value, ObjStringNew(text));
}

bool encodeBoolean(void** value, const char* text) {
    for (const char* word : {"TRUE", "YES", "Y"})
        if (StrCompareNoCase(text, word) == 0)
            return wrap(value, ObjBooleanNew(1));
    for (const char* word : {"FALSE", "NO", "N"})
        if (StrCompareNoCase(text, word) == 0)
            return wrap(value, ObjBooleanNew(0));
    return false;
}

bool encodeDate(void** value, const char* text) {
    const BaseWord word = baseWord(text, true);
    if (word != BaseWord::None) {
        TimeBreakdownT moment;
        return relativeMoment(&moment, text, word == BaseWord::Now ? 3 : 5) &&
               newDate(value, moment.date.year, moment.date.month, moment.date.day);
    }
    const size_t length = strlen(text);
    std::string digits;
    if (length == 8) {
        digits = text;
    } else if (length == 10 && (text[4] == '/' || text[4] == '\\') && (text[7] == '/' || text[7] == '\\')) {
        digits = std::string(text, 4) + std::string(text + 5, 2) + std::string(text + 8, 2);
    } else {
        return false;
    }
    if (!allDigits(digits.c_str(), 8))
        return false;
    const int32_t year = digitsValue(digits.c_str(), 4);
    const int32_t month = digitsValue(digits.c_str() + 4, 2);
    const int32_t day = digitsValue(digits.c_str() + 6, 2);
    if (year <= 1899 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    return newDate(value, year, month, day);
}

bool encodeTime(void** value, const char* text) {
    if (baseWord(text, false) == BaseWord::Now) {
        TimeBreakdownT moment;
        return relativeMoment(&moment, text, 3) &&
               newTime(value, moment.timeOfDay.hour, moment.timeOfDay.minute, moment.timeOfDay.second);
    }
    int32_t hour = 0, minute = 0, second = 0;
    if (!absoluteTimeOfDay(text, &hour, &minute, &second)) {
        ModuleTrace(12, 1, TRACE_NORMAL, "Failed to interpret absolute time '%s'", text);
        return false;
    }
    return newTime(value, hour, minute, second);
}

bool encodeTimePassed(void** value, const char* text) {
    int32_t hour = 0, minute = 0, second = 0;
    if (!absoluteTimeOfDay(text, &hour, &minute, &second)) {
        ModuleTrace(13, 1, TRACE_NORMAL, "Failed to interpret time passed '%s'", text);
        return false;
    }
    return wrap(value, ObjIntegerNew(hour * 3600 + minute * 60 + second));
}

bool encodeHdwmy(void** value, const char* text) {
    const size_t length = strlen(text);
    if (length < 2) {
        ModuleTrace(14, 1, TRACE_NORMAL, "String too short to convert to HDWMY count");
        return false;
    }
    int32_t count = 0;
    if (StrToInteger(std::string(text, length - 1).c_str(), &count) != 1) {
        ModuleTrace(15, 1, TRACE_NORMAL, "Failed to convert number part of HDWMY constant");
        return false;
    }
    int32_t unit = -1;
    switch (toupper(static_cast<unsigned char>(text[length - 1]))) {
    case 'H':
        unit = REP_HDWMY_HOURS;
        break;
    case 'D':
        unit = REP_HDWMY_DAYS;
        break;
    case 'W':
        unit = REP_HDWMY_WEEKS;
        break;
    case 'M':
        unit = REP_HDWMY_MONTHS;
        break;
    case 'Y':
        unit = REP_HDWMY_YEARS;
        break;
    default:
        ModuleTrace(16, 1, TRACE_NORMAL, "Bad character part of HDWMY count");
        return false;
    }
    RepHdwmyO* hdwmy = nullptr;
    if (!create(&hdwmy, REP_HDWMY_MAGIC, REP_HDWMY_FORMAT))
        return false;
    hdwmy->unit = unit;
    hdwmy->count = count;
    *value = hdwmy;
    return true;
}

bool encodeDaysInWeek(void** value, const char* text) {
    const size_t length = strlen(text);
    if (length % 2 != 0)
        return false;
    RepDaysInWeekO days{};
    for (size_t at = 0; at < length; at += 2) {
        int32_t day = -1;
        for (int32_t i = 0; i < 7 && day < 0; i++)
            if (sameTwo(text + at, codes().weekdays[size_t(i)]) || sameTwo(text + at, kEnglishWeekdays[i]))
                day = i;
        if (day < 0)
            return false;
        days.days[day] = 1;
    }
    RepDaysInWeekO* object = nullptr;
    if (!create(&object, REP_DAYS_IN_WEEK_MAGIC, REP_DAYS_IN_WEEK_FORMAT))
        return false;
    *object = days;
    *value = object;
    return true;
}

bool encodeDaysInMonth(void** value, const char* text) {
    RepDaysInMonthO days{};
    const std::string& last = codes().lastDay;
    for (const char* at = text; *at != '\0';) {
        const char* comma = strchr(at, ',');
        const std::string element(at, comma != nullptr ? size_t(comma - at) : strlen(at));
        if (element.empty())
            return false;
        int32_t day = 0;
        if (element.size() == 1 && last.size() == 1 &&
            tolower(static_cast<unsigned char>(element[0])) == tolower(static_cast<unsigned char>(last[0]))) {
            days.days[31] = 1;
        } else if (StrToInteger(element.c_str(), &day) == 1 && day >= 1 && day <= 31) {
            days.days[day - 1] = 1;
        } else {
            return false;
        }
        at = comma != nullptr ? comma + 1 : at + element.size();
    }
    RepDaysInMonthO* object = nullptr;
    if (!create(&object, REP_DAYS_IN_MONTH_MAGIC, REP_DAYS_IN_MONTH_FORMAT))
        return false;
    *object = days;
    *value = object;
    return true;
}

bool encodeWeeksInMonth(void** value, const char* text) {
    RepWeeksInMonthO weeks{};
    const std::string& upper = codes().lastWeekUpper;
    const std::string& lower = codes().lastWeekLower;
    for (const char* at = text; *at != '\0'; at++) {
        if (*at >= '1' && *at <= '4')
            weeks.weeks[*at - '1'] = 1;
        else if ((!upper.empty() && *at == upper[0]) || (!lower.empty() && *at == lower[0]))
            weeks.weeks[4] = 1;
        else
            return false;
    }
    RepWeeksInMonthO* object = nullptr;
    if (!create(&object, REP_WEEKS_IN_MONTH_MAGIC, REP_WEEKS_IN_MONTH_FORMAT))
        return false;
    *object = weeks;
    *value = object;
    return true;
}

bool encodeInt64(void** value, const char* text) {
    int64_t number = 0;
    return StrToInt64(text, &number) == 1 && wrap(value, ObjInt64New(number));
}

bool encodeSysTime(void** value, const char* text) {
    const BaseWord word = baseWord(text, true);
    if (word != BaseWord::None) {
        TimeBreakdownT moment;
        if (!relativeMoment(&moment, text, word == BaseWord::Now ? 3 : 5))
            return false;
        TimeT time = 0;
        if (TimeFromBreakdown(&time, &moment) != 1) {
            ModuleTrace(17, 1, TRACE_NORMAL, "Cannot convert breakdown time back to TimeT");
            return false;
        }
        return wrap(value, ObjIntegerNew(time));
    }
    return encodeInteger(value, text);
}

bool encodeUnique(void** value, const char* text) {
    UniqueT id;
    return UniqueFromString(&id, text) == 1 && wrap(value, ObjUniqueNewInternal(&id));
}

bool encodeDataCount(void** value, const char* text) {
    size_t digits = 0;
    while (isdigit(static_cast<unsigned char>(text[digits])))
        digits++;
    if (digits == 0)
        return false;
    int64_t count = 0;
    if (StrToInt64(std::string(text, digits).c_str(), &count) != 1)
        return false;
    const char* suffix = text + digits;
    int64_t multiplier = 1;
    if (tolower(static_cast<unsigned char>(suffix[0])) == 'b') {
        multiplier = 1;
    } else {
        struct Unit {
            const char* code;
            int shift;
        };
        for (const Unit& unit :
             {Unit{"kb", 10}, Unit{"mb", 20}, Unit{"gb", 30}, Unit{"tb", 40}, Unit{"pb", 50}})
            if (sameTwo(suffix, unit.code)) {
                multiplier = int64_t{1} << unit.shift;
                break;
            }
    }
    if (count > INT64_MAX / multiplier)
        return false;
    return wrap(value, ObjInt64New(count * multiplier));
}

using EncoderT = bool (*)(void**, const char*);
const EncoderT kEncoders[REP_TYPE_COUNT] = {
    encodeInteger, encodeString,  encodeBoolean,    encodeDate,        encodeTime,         encodeTimePassed,
    encodeHdwmy,   nullptr,       encodeDaysInWeek, encodeDaysInMonth, encodeWeeksInMonth, nullptr,
    encodeInt64,   encodeSysTime, encodeUnique,     encodeDataCount};

/* ---- comparison ---- */

template <typename T> int32_t order(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t compareFlags(const uint8_t* a, const uint8_t* b, size_t count) {
    for (size_t i = 0; i < count; i++)
        if ((a[i] != 0) != (b[i] != 0))
            return a[i] != 0 ? 1 : -1;
    return 0;
}

int64_t hdwmyHours(const RepHdwmyO* value) {
    static const int64_t kHours[5] = {1, 24, 168, 744, 8760};
    const int64_t perUnit = value->unit >= 0 && value->unit <= 4 ? kHours[value->unit] : 0;
    return perUnit * value->count;
}

} // namespace

extern "C" {

/* RepSetTimeNow - sets the report "now" and its local breakdown */
int32_t RepSetTimeNow(TimeT time) {
    PlgDataT* data = PlgData();
    TimeBreakdownT parts;
    if (data == nullptr || TimeToBreakdownStruct(&parts, time) != 1)
        return 0;
    data->reportNow = time;
    const int32_t words[7] = {parts.timeOfDay.hour, parts.timeOfDay.minute, parts.timeOfDay.second,
                              parts.date.year,      parts.date.month,       parts.date.day,
                              parts.date.weekday};
    memcpy(data->reportNowBreakdown, words, sizeof(words));
    data->reportNowSet = 1;
    return 1;
}

/* RepMoveTimeBreakdown - a breakdown moved by the count and unit at the start of the text */
int32_t RepMoveTimeBreakdown(TimeBreakdownT** out, const TimeBreakdownT* breakdown, const char* text,
                             int32_t forward) {
    if (out == nullptr || breakdown == nullptr || text == nullptr)
        return 0;
    *out = nullptr;
    size_t digits = 0;
    while (isdigit(static_cast<unsigned char>(text[digits])))
        digits++;
    int32_t count = 0;
    if (digits == 0 || digits > kMaxCountDigits ||
        StrToInteger(std::string(text, digits).c_str(), &count) != 1) {
        ModuleTrace(20, 1, TRACE_NORMAL, "Could not encode number '%s' in RepMoveTimeBreakdown", text);
        return 0;
    }
    using MoveT = void (*)(TimeBreakdownT*, int32_t);
    static const MoveT kForward[7] = {TimeBreakdownMoveForwardYears,  TimeBreakdownMoveForwardMonths,
                                      TimeBreakdownMoveForwardWeeks,  TimeBreakdownMoveForwardDays,
                                      TimeBreakdownMoveForwardHours,  TimeBreakdownMoveForwardMinutes,
                                      TimeBreakdownMoveForwardSeconds};
    static const MoveT kBack[7] = {TimeBreakdownMoveBackYears,  TimeBreakdownMoveBackMonths,
                                   TimeBreakdownMoveBackWeeks,  TimeBreakdownMoveBackDays,
                                   TimeBreakdownMoveBackHours,  TimeBreakdownMoveBackMinutes,
                                   TimeBreakdownMoveBackSeconds};
    const char* unit = text + digits;
    int32_t matched = -1;
    for (int32_t i = 0; i < 7 && matched < 0; i++)
        if (sameTwo(unit, codes().units[size_t(i)]) || sameTwo(unit, kEnglishUnits[i]))
            matched = i;
    if (matched < 0) {
        ModuleTrace(21, 1, TRACE_NORMAL, "Unrecognised unit type in RepMoveTimeBreakdown");
        return 0;
    }
    /* Ten thousand years in each unit: the calendar steps loop per unit and the year must not
     * overflow, so a larger count from a report text is refused. */
    static const int32_t kMaxCount[7] = {10000, 120000, 521775, 3652425, 87658200, INT32_MAX, INT32_MAX};
    if (count > kMaxCount[matched]) {
        ModuleTrace(22, 1, TRACE_NORMAL, "Count '%s' in RepMoveTimeBreakdown is too large", text);
        return 0;
    }
    auto* moved =
        static_cast<TimeBreakdownT*>(MemAllocateFromPool(sizeof(TimeBreakdownT), MemGetDefaultPoolId()));
    if (moved == nullptr)
        return 0;
    *moved = *breakdown;
    (forward ? kForward : kBack)[matched](moved, count);
    *out = moved;
    return 1;
}

/* RepEncodeData - a text turned into a new value of the field type */
int32_t RepEncodeData(void** value, const char* text, int32_t type) {
    if (value == nullptr)
        return 0;
    *value = nullptr;
    if (text == nullptr || type < 0 || type >= REP_TYPE_COUNT || kEncoders[type] == nullptr)
        return 0;
    void* made = nullptr;
    if (!kEncoders[type](&made, text)) {
        if (made != nullptr)
            ObjRelease(&made);
        return 0;
    }
    *value = made;
    return 1;
}

/* RepCompareData - the order of two values of one type: -1, 0 or 1 (String: the sign) */
int32_t RepCompareData(const void* a, const void* b, int32_t type) {
    if (a == nullptr || b == nullptr)
        return 0;
    switch (type) {
    case REP_TYPE_INTEGER:
    case REP_TYPE_TIME_PASSED:
    case REP_TYPE_SYSTIME:
        return order(static_cast<const ObjIntegerO*>(a)->value, static_cast<const ObjIntegerO*>(b)->value);
    case REP_TYPE_STRING:
        return StrCompareNoCase(static_cast<const ObjStringO*>(a)->text,
                                static_cast<const ObjStringO*>(b)->text);
    case REP_TYPE_BOOLEAN:
        return order(static_cast<const ObjBooleanO*>(a)->value != 0,
                     static_cast<const ObjBooleanO*>(b)->value != 0);
    case REP_TYPE_DATE: {
        auto* x = static_cast<const RepDateO*>(a);
        auto* y = static_cast<const RepDateO*>(b);
        if (x->year != y->year)
            return order(x->year, y->year);
        if (x->month != y->month)
            return order(x->month, y->month);
        return order(x->day, y->day);
    }
    case REP_TYPE_TIME: {
        auto* x = static_cast<const RepTimeO*>(a);
        auto* y = static_cast<const RepTimeO*>(b);
        const int32_t xs[4] = {x->hour, x->minute, x->second, x->reserved};
        const int32_t ys[4] = {y->hour, y->minute, y->second, y->reserved};
        for (int i = 0; i < 4; i++)
            if (xs[i] != ys[i])
                return order(xs[i], ys[i]);
        return 0;
    }
    case REP_TYPE_HDWMY:
        return order(hdwmyHours(static_cast<const RepHdwmyO*>(a)),
                     hdwmyHours(static_cast<const RepHdwmyO*>(b)));
    case REP_TYPE_DAYS_IN_WEEK:
        return compareFlags(static_cast<const RepDaysInWeekO*>(a)->days,
                            static_cast<const RepDaysInWeekO*>(b)->days, 7);
    case REP_TYPE_WEEKS_IN_MONTH:
        return compareFlags(static_cast<const RepWeeksInMonthO*>(a)->weeks,
                            static_cast<const RepWeeksInMonthO*>(b)->weeks, 5);
    case REP_TYPE_DAYS_IN_MONTH:
        return compareFlags(static_cast<const RepDaysInMonthO*>(a)->days,
                            static_cast<const RepDaysInMonthO*>(b)->days, 32);
    case REP_TYPE_INT64:
    case REP_TYPE_DATA_COUNT:
        return order(static_cast<const ObjInt64O*>(a)->value, static_cast<const ObjInt64O*>(b)->value);
    case REP_TYPE_UNIQUE: {
        const int32_t c =
            UniqueCompare(reinterpret_cast<const UniqueT*>(static_cast<const ObjUniqueO*>(a)->id),
                          reinterpret_cast<const UniqueT*>(static_cast<const ObjUniqueO*>(b)->id));
        return order(c, 0);
    }
    default:
        return 0;
    }
}

/* RepMakeBlankObject - a new value of the type holding its zero */
int32_t RepMakeBlankObject(void** value, int32_t type) {
    if (value == nullptr)
        return 0;
    *value = nullptr;
    bool made = false;
    switch (type) {
    case REP_TYPE_INTEGER:
    case REP_TYPE_TIME_PASSED:
    case REP_TYPE_SYSTIME:
        made = wrap(value, ObjIntegerNew(0));
        break;
    case REP_TYPE_STRING:
        made = wrap(value, ObjStringNew(""));
        break;
    case REP_TYPE_BOOLEAN:
        made = wrap(value, ObjBooleanNew(0));
        break;
    case REP_TYPE_DATE:
        made = newDate(value, 0, 0, 0);
        break;
    case REP_TYPE_TIME:
        made = newTime(value, 0, 0, 0);
        break;
    case REP_TYPE_HDWMY: {
        RepHdwmyO* object = nullptr;
        made = create(&object, REP_HDWMY_MAGIC, REP_HDWMY_FORMAT) && wrap(value, object);
        break;
    }
    case REP_TYPE_SELECTION_TREE: {
        RepSelectionTreeO* object = nullptr;
        made = create(&object, REP_SELECTION_TREE_MAGIC, REP_SELECTION_TREE_FORMAT) && wrap(value, object);
        break;
    }
    case REP_TYPE_PLUGIN_SCREEN: {
        RepPlgScreenO* object = nullptr;
        made = create(&object, REP_PLG_SCREEN_MAGIC, REP_PLG_SCREEN_FORMAT) && wrap(value, object);
        break;
    }
    case REP_TYPE_DAYS_IN_WEEK: {
        RepDaysInWeekO* object = nullptr;
        made = create(&object, REP_DAYS_IN_WEEK_MAGIC, REP_DAYS_IN_WEEK_FORMAT) && wrap(value, object);
        break;
    }
    case REP_TYPE_DAYS_IN_MONTH: {
        RepDaysInMonthO* object = nullptr;
        made = create(&object, REP_DAYS_IN_MONTH_MAGIC, REP_DAYS_IN_MONTH_FORMAT) && wrap(value, object);
        break;
    }
    case REP_TYPE_WEEKS_IN_MONTH: {
        RepWeeksInMonthO* object = nullptr;
        made = create(&object, REP_WEEKS_IN_MONTH_MAGIC, REP_WEEKS_IN_MONTH_FORMAT) && wrap(value, object);
        break;
    }
    case REP_TYPE_INT64:
    case REP_TYPE_DATA_COUNT:
        made = wrap(value, ObjInt64New(0));
        break;
    case REP_TYPE_UNIQUE: {
        UniqueT id;
        UniqueInvalidate(&id);
        made = wrap(value, ObjUniqueNewInternal(&id));
        break;
    }
    default:
        ModuleTrace(30, 1, TRACE_NORMAL, "Bad object type %ld passed to RepMakeBlankObject", long(type));
        return 0;
    }
    return made ? 1 : 0;
}

/* RepMakeBlankRecord - a record of the field list with blank values in the given state */
RepRecordO* RepMakeBlankRecord(ListO* fields, int32_t state) {
    if (!ObjCheckType(fields, LIST_MAGIC))
        return nullptr;
    ScopedObject<RepRecordO> record;
    if (!create(record.out(), REP_RECORD_MAGIC, REP_RECORD_FORMAT) ||
        !ListCreateFromPool(&record.p->values, REP_RECORD_FIELD_MAGIC, MemGetDefaultPoolId()))
        return nullptr;
    for (ListNodeO* node = fields->first; node != nullptr; node = node->next) {
        auto* field = static_cast<RepFieldO*>(node->item);
        if (!ObjCheckType(field, REP_FIELD_MAGIC))
            return nullptr;
        ScopedObject<RepRecordFieldO> item;
        if (!create(item.out(), REP_RECORD_FIELD_MAGIC, REP_RECORD_FIELD_FORMAT) ||
            !RepMakeBlankObject(&item.p->value, field->type))
            return nullptr;
        item.p->state = state;
        if (ListPushLastItem(record.p->values, &item.p) != 1)
            return nullptr;
    }
    return record.take();
}

/* RepDeriveValue - the value of a derived field from its source value */
int32_t RepDeriveValue(void** value, int32_t derivedType, const void* source, int32_t sourceType) {
    if (value == nullptr)
        return 0;
    *value = nullptr;
    if (sourceType != REP_TYPE_SYSTIME) {
        ModuleTrace(40, 1, TRACE_NORMAL, "RepDeriveValue - Cannot derive type %ld", long(sourceType));
        return 0;
    }
    if (derivedType != REP_TYPE_DATE && derivedType != REP_TYPE_TIME) {
        ModuleTrace(41, 1, TRACE_NORMAL, "RepDeriveValue - Cannot convert systime fields to type %ld",
                    long(derivedType));
        return 0;
    }
    const TimeT time = ObjGetInteger(source);
    if (derivedType == REP_TYPE_DATE) {
        RepDateO date{};
        if (!ObjCheckType(source, OBJ_INTEGER_MAGIC) || !RepDateFromTimeT(&date, time) ||
            !newDate(value, date.year, date.month, date.day)) {
            ModuleTrace(42, 1, TRACE_NORMAL, "RepDeriveValue - Failed when converting systime to date");
            return 0;
        }
        return 1;
    }
    RepTimeO clock{};
    if (!ObjCheckType(source, OBJ_INTEGER_MAGIC) || !RepTimeFromTimeT(&clock, time) ||
        !newTime(value, clock.hour, clock.minute, clock.second)) {
        ModuleTrace(43, 1, TRACE_NORMAL, "RepDeriveValue - Failed when converting systime to time");
        return 0;
    }
    return 1;
}

/* RepStateToText - the text of a value state */
char* RepStateToText(int32_t state) {
    if (state >= REP_STATE_NORMAL && state <= REP_STATE_UNLIMITED)
        return StrDuplicateIntoPool(kStateTexts[state], MemGetDefaultPoolId());
    ModuleTrace(50, 0, TRACE_LIBNORMAL, "Warning - cannot convert unknown state to text");
    return StrDuplicateIntoPool("UNRECOGNISEDSTATE", MemGetDefaultPoolId());
}

/* RepStateTextToState - the first state whose text begins the given text */
int32_t RepStateTextToState(int32_t* state, const char* text) {
    if (state == nullptr || text == nullptr)
        return 0;
    for (int32_t i = REP_STATE_NORMAL; i <= REP_STATE_UNLIMITED; i++)
        if (startsNoCase(text, kStateTexts[i])) {
            *state = i;
            return 1;
        }
    ModuleTrace(51, 1, TRACE_NORMAL, "Cannot convert text '%s' to state value", text);
    return 0;
}

/* RepExtractValue - one value, quoted or not, from the start of a filter text */
int32_t RepExtractValue(char** value, const char** end, const char* text) {
    if (value == nullptr || end == nullptr || text == nullptr)
        return 0;
    *value = nullptr;
    const char* stop = nullptr;
    const char* start = text;
    if (*text == '"' || *text == '\'') {
        start = text + 1;
        stop = strchr(start, *text);
        if (stop == nullptr) {
            ModuleTrace(60, 1, TRACE_NORMAL, "No closing quote for value '%s'", text);
            return 2;
        }
    } else {
        stop = text;
        while (*stop != '\0' && *stop != ' ' && *stop != '\t' && *stop != ')')
            stop++;
    }
    if (stop == start) {
        ModuleTrace(61, 1, TRACE_NORMAL, "Value string is of no length!");
        return 3;
    }
    *value = StrDuplicateRangeIntoPool(start, MemGetDefaultPoolId(), int32_t(stop - start));
    if (*value == nullptr)
        return 0;
    *end = stop;
    return 1;
}

} // extern "C"
