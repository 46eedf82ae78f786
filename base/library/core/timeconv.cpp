/*
 * NAME
 *      timeconv - time conversion and calendar arithmetic
 *
 * SYNOPSIS
 *      TimeT   TimeNow(void);
 *      int32_t TimeToBreakdownStruct(TimeBreakdownT* out, TimeT time);
 *      int32_t TimeFromBreakdown(TimeT* out, const TimeBreakdownT* breakdown);
 *      void    TimeBreakdownToNextDay(TimeBreakdownT* breakdown);
 *      int32_t TimeToNiceDateString(char* buffer, int32_t size, TimeT time);
 *      int32_t TimeDateFromNumericDateString(TimeDateT* out, const char* text);
 *      (the full list is in core/timeconv.h)
 *
 * DESCRIPTION
 *      All calendar work of the system: times (signed 32-bit seconds since 1970 UTC) to
 *      local or UTC breakdowns and back, validity, the stepping the scheduler computes run
 *      times with, and the fixed text forms shown to users or written into files.
 *
 *      Local time is the system library's, for the zone TZ names; tzset is called before
 *      each conversion so that a change of TZ is seen. Going from a local breakdown to a
 *      time, the offset of the moment itself is used (not today's standard offset), so a
 *      zone whose standard offset changed in the past still converts both ways. Of the two
 *      moments an hour repeated at the end of daylight saving names, standard time wins;
 *      an hour skipped at its start is read with the offset that follows the change.
 *
 *      Names of weekdays and months and the text formats are locale texts 740 to 764; the
 *      English defaults live in one table below. A catalogue's format is used only when
 *      its conversions are those of the default, so a damaged or careless catalogue can
 *      never make a format read arguments that were not passed.
 *
 *      language.cfg [Display] "Reverse Date Display Order" is read once per process, when
 *      the file exists, and kept.
 *
 * TEXT FORMS (local time; minimum buffer size including the terminator)
 *      FORM                            SIZE  TEXT
 *      TimeToNumericDateString            9  YYYYMMDD
 *      TimeToDateAndTimeNumericString    11  YYMMDDhhmm
 *      TimeToTimeOfDayStringInternal      9  hh:mm:ss, or hh:mm in the short form
 *      TimeToShortTimeOfDayString         7  hhmmss
 *      TimeToBreakdownString              1  text 740, "2007/01/05 12:03:05"
 *      TimeDateToDateString              24  texts 761-764, "Fri 05 Jan 2007"
 *      TimeToLongDateStringInternal      24  as above, words reversed when configured
 *      TimeToNiceDateString              30  hh:mm and the long date without weekday
 *      TimeElapsedSince                   1  text 741, "01:02:03" (hours not limited)
 *
 * DIAGNOSTICS
 *      The parsers trace their failures at level ALWAYS; TimeDaysInMonth traces "Invalid
 *      arguments". TimeOfDayCompare with a null argument calls ProcCrash(0). Nothing else
 *      traces: text forms return 0 for a null or short buffer.
 */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/context.h"
#include "core/file.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "modules.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("TIMECONV")

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int32_t kMinimumNumericDate = 9;
constexpr int32_t kMinimumDateAndTime = 11;
constexpr int32_t kMinimumTimeOfDay = 9;
constexpr int32_t kMinimumShortTimeOfDay = 7;
constexpr int32_t kMinimumDate = 24;
constexpr int32_t kMinimumNiceDate = 30;

/* Locale texts of this module with their built-in English defaults. */
enum : int32_t {
    kTextBreakdown = 740,
    kTextElapsed = 741,
    kTextFirstWeekday = 742,
    kTextFirstMonth = 749,
    kTextDayMonth = 761,
    kTextDayMonthYear = 762,
    kTextWeekdayDayMonth = 763,
    kTextWeekdayDayMonthYear = 764,
};

struct BuiltInText {
    int32_t number;
    const char* text;
};

const BuiltInText kBuiltInTexts[] = {
    {740, "%d/%02d/%02d %02d:%02d:%02d"},
    {741, "%2.2ld:%2.2ld:%2.2ld"},
    {742, "Sun"},
    {743, "Mon"},
    {744, "Tue"},
    {745, "Wed"},
    {746, "Thu"},
    {747, "Fri"},
    {748, "Sat"},
    {749, "Jan"},
    {750, "Feb"},
    {751, "Mar"},
    {752, "Apr"},
    {753, "May"},
    {754, "Jun"},
    {755, "Jul"},
    {756, "Aug"},
    {757, "Sep"},
    {758, "Oct"},
    {759, "Nov"},
    {760, "Dec"},
    {761, "%02ld %s"},
    {762, "%02ld %s %4ld"},
    {763, "%s %02ld %s"},
    {764, "%s %02ld %s %4ld"},
};

const char kUnknownName[] = "???";

/* Reverse Date Display Order, read once per process. */
struct DisplayOrder {
    bool read = false;
    int32_t reverse = 0;
};
DisplayOrder gDisplayOrder;

/* The UTC record TimeTToUTCtmTime hands out. */
struct tm gUtcRecord;

/* DefaultText - the built-in English text of a number */
const char* DefaultText(int32_t number) {
    for (const BuiltInText& entry : kBuiltInTexts) {
        if (entry.number == number) {
            return entry.text;
        }
    }
    return "";
}

/* LocaleText - the locale's text of a number, or its default */
const char* LocaleText(int32_t number) {
    return LocaleGetStaticString(DefaultText(number), number);
}

/* Conversions - the argument conversions of a printf format, as length modifier and
 * conversion letter each; false when the format has one that cannot be vetted (* or %n) */
bool Conversions(const char* format, std::vector<std::string>* out) {
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        while (*p != '\0' && strchr("-+ #0'", *p) != nullptr) {
            ++p;
        }
        while ((*p >= '0' && *p <= '9') || *p == '.') {
            ++p;
        }
        std::string conversion;
        while (*p != '\0' && strchr("hlLqjzt", *p) != nullptr) {
            conversion += *p++;
        }
        if (*p == '\0' || *p == '*' || *p == 'n' || strchr("diouxXeEfFgGaAcsp", *p) == nullptr) {
            return false;
        }
        conversion += (*p == 'i') ? 'd' : *p;
        out->push_back(conversion);
    }
    return true;
}

/* LocaleFormat - the locale's format of a number; a catalogue format whose conversions are
 * not exactly the default's is ignored in favour of the default */
const char* LocaleFormat(int32_t number) {
    const char* dflt = DefaultText(number);
    const char* text = LocaleText(number);
    if (text == nullptr || text == dflt) {
        return dflt;
    }
    std::vector<std::string> wanted;
    std::vector<std::string> found;
    if (!Conversions(dflt, &wanted) || !Conversions(text, &found) || wanted != found) {
        return dflt;
    }
    return text;
}

const char* WeekdayName(int32_t weekday) {
    return (weekday >= 0 && weekday <= 6) ? LocaleText(kTextFirstWeekday + weekday) : kUnknownName;
}

const char* MonthName(int32_t month) {
    return (month >= 1 && month <= 12) ? LocaleText(kTextFirstMonth + month - 1) : kUnknownName;
}

/* Format - printf into a string of whatever length the text needs */
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int length = vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
#pragma GCC diagnostic pop
    va_end(again);
    va_end(args);
    return text;
}

bool Usable(const char* buffer, int32_t size, int32_t minimum) {
    return buffer != nullptr && size >= minimum;
}

/* CopyOut - the text into the buffer, cut on a character boundary */
void CopyOut(char* buffer, int32_t size, const std::string& text) {
    StrCopySized(buffer, size, text.c_str());
    buffer[size - 1] = '\0';
}

bool IsLeap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t MonthLength(int32_t month, int64_t year) {
    static const int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (month == 2 && IsLeap(year)) ? 29 : kLengths[month - 1];
}

int64_t FloorDiv(int64_t a, int64_t b) {
    return (a >= 0) ? a / b : -((-a + b - 1) / b);
}

/* DaysFromCivil - days from 1970-01-01 to the first day of a month of the Gregorian
 * calendar; months outside 1 to 12 carry into the years */
int64_t DaysFromCivil(int64_t year, int64_t month) {
    year += FloorDiv(month - 1, 12);
    month = month - 1 - FloorDiv(month - 1, 12) * 12 + 1;
    const int64_t y = (month <= 2) ? year - 1 : year;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

/* CivilFromDays - year, month and day of the month (from 1) of a day count from 1970 */
void CivilFromDays(int64_t days, int64_t* year, int32_t* month, int32_t* day) {
    days += 719468;
    const int64_t era = FloorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int32_t>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    *month = static_cast<int32_t>(shifted < 10 ? shifted + 3 : shifted - 9);
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

/* BreakdownSeconds - the breakdown's fields summed as if they were UTC, carried
 * arithmetically; the day counts from 1, or from 0 for a UTC breakdown */
int64_t BreakdownSeconds(const TimeBreakdownT* breakdown, bool dayFromZero) {
    const TimeDateT& date = breakdown->date;
    const TimeOfDayT& timeOfDay = breakdown->timeOfDay;
    const int64_t days = DaysFromCivil(date.year, date.month) + date.day - (dayFromZero ? 0 : 1);
    return days * kSecondsPerDay + int64_t{timeOfDay.hour} * 3600 + int64_t{timeOfDay.minute} * 60 +
           timeOfDay.second;
}

bool FitsTime(int64_t seconds) {
    return seconds >= INT32_MIN && seconds <= INT32_MAX;
}

bool LocalRecord(int64_t seconds, struct tm* out) {
    tzset();
    const time_t value = static_cast<time_t>(seconds);
    return localtime_r(&value, out) != nullptr;
}

/* LocalToTime - the moment whose local wall-clock reading is the given sum */
bool LocalToTime(int64_t wall, int64_t* out) {
    struct tm record;
    auto offsetAt = [&record](int64_t moment, int64_t* offset) {
        if (!LocalRecord(moment, &record)) {
            return false;
        }
        *offset = record.tm_gmtoff;
        return true;
    };
    /* Every zone is within a day of UTC, so the offsets a day either side bracket any
     * change that the wall-clock reading can fall into. */
    int64_t before = 0;
    int64_t after = 0;
    int64_t middle = 0;
    if (!offsetAt(wall - kSecondsPerDay, &before) || !offsetAt(wall + kSecondsPerDay, &after) ||
        !offsetAt(wall, &middle)) {
        return false;
    }
    bool found = false;
    int64_t best = 0;
    bool bestIsStandard = false;
    for (int64_t offset : {before, middle, after}) {
        const int64_t moment = wall - offset;
        int64_t actual = 0;
        if (!offsetAt(moment, &actual) || actual != offset) {
            continue;
        }
        const bool standard = record.tm_isdst == 0;
        if (!found || (standard && !bestIsStandard) || (standard == bestIsStandard && moment > best)) {
            best = moment;
            bestIsStandard = standard;
        }
        found = true;
    }
    /* A reading the clock skipped: the offset in force after the change. */
    *out = found ? best : wall - after;
    return true;
}

/* DayOfWeek - the Gregorian day-of-week rule, 0 = Sunday; linear in the day, so a day
 * beyond the month gives the weekday of the date it runs on to */
int32_t DayOfWeek(int32_t year, int32_t month, int32_t day) {
    const int32_t a = (14 - month) / 12;
    const int32_t y = year - a;
    const int32_t weekday = (day + y + y / 4 - y / 100 + y / 400 + (31 * (month + 12 * a - 2)) / 12) % 7;
    return weekday < 0 ? weekday + 7 : weekday;
}

int32_t WeekdayPlus(int32_t weekday, int32_t days) {
    const int32_t result = (weekday + days % 7) % 7;
    return result < 0 ? result + 7 : result;
}

void ToNextMonth(TimeDateT& date) {
    if (++date.month > 12) {
        date.month = 1;
        date.year++;
    }
}

void ToPrevMonth(TimeDateT& date) {
    if (--date.month < 1) {
        date.month = 12;
        date.year--;
    }
}

/* AddDaysWithinMonth - day plus up to a month's length, carrying into the next month */
void AddDaysWithinMonth(TimeDateT& date, int32_t days) {
    date.day += days;
    const int32_t length = TimeDaysInMonth(date.month, date.year);
    if (date.day > length) {
        date.day -= length;
        ToNextMonth(date);
    }
}

/* SubtractDaysWithinMonth - day minus up to a month's length, borrowing from the previous
 * month when the day would not stay above 0 */
void SubtractDaysWithinMonth(TimeDateT& date, int32_t days) {
    if (days >= date.day) {
        ToPrevMonth(date);
        date.day += TimeDaysInMonth(date.month, date.year);
    }
    date.day -= days;
}

bool ReverseDateOrder() {
    if (!gDisplayOrder.read) {
        gDisplayOrder.read = true;
        char* path = PathHomeBuild("config", "language.cfg", nullptr);
        if (path != nullptr && FileExists(path)) {
            CfgGetBoolean(&gDisplayOrder.reverse, "language.cfg", "Display", "Reverse Date Display Order", 0);
            ModuleTrace(11, 0, TRACE_LIBVERBOSE, "Reverse Date Display Order is %s",
                        gDisplayOrder.reverse ? "on" : "off");
        }
        MemFree(&path);
    }
    return gDisplayOrder.reverse != 0;
}

/* ReverseWords - the blank-separated words of a text in reverse order, single blanks; the
 * walk goes a character at a time so that a double-byte character is never split */
std::string ReverseWords(const std::string& text) {
    std::vector<std::string> words(1);
    const char* p = text.c_str();
    while (*p != '\0') {
        const char* start = p;
        const int32_t character = StrGetChar(&p);
        if (character == ' ') {
            if (!words.back().empty()) {
                words.emplace_back();
            }
        } else {
            words.back().append(start, static_cast<size_t>(p - start));
        }
    }
    std::string reversed;
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        if (word->empty()) {
            continue;
        }
        if (!reversed.empty()) {
            reversed += ' ';
        }
        reversed += *word;
    }
    return reversed;
}

std::string DateText(const TimeDateT& date, int32_t withoutWeekday, int32_t withoutYear) {
    const long day = date.day;
    const long year = date.year;
    const char* weekday = WeekdayName(date.weekday);
    const char* month = MonthName(date.month);
    if (withoutWeekday == 1 && withoutYear == 1) {
        return Format(LocaleFormat(kTextDayMonth), day, month);
    }
    if (withoutWeekday == 1) {
        return Format(LocaleFormat(kTextDayMonthYear), day, month, year);
    }
    if (withoutYear == 1) {
        return Format(LocaleFormat(kTextWeekdayDayMonth), weekday, day, month);
    }
    return Format(LocaleFormat(kTextWeekdayDayMonthYear), weekday, day, month, year);
}

/* LongDateText - the local date of a time as shown to users, false when it has none */
bool LongDateText(TimeT time, int32_t withoutWeekday, int32_t withoutYear, std::string* out) {
    TimeDateT date;
    if (!TimeToDateStruct(&date, time)) {
        return false;
    }
    *out = DateText(date, withoutWeekday, withoutYear);
    if (ReverseDateOrder()) {
        *out = ReverseWords(*out);
    }
    return true;
}

bool TwoDigits(const char* p, int32_t* out) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') {
        return false;
    }
    *out = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

int32_t SecondsOfDay(const TimeOfDayT* timeOfDay) {
    return timeOfDay->hour * 3600 + timeOfDay->minute * 60 + timeOfDay->second;
}

} // namespace

extern "C" {

/* ---- Module start-up ---- */

int32_t TimeConvInitialize(void) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "TRUE == TimeConvInitialize()");
    return 1;
}

int32_t TimeConvInitializeThread(HvContextT*) {
    return 1;
}

void TimeConvReleaseThread(HvContextT*) {}

/* ---- Clock and system library bridges ---- */

TimeT TimeNow(void) {
    return static_cast<TimeT>(time(nullptr));
}

struct tm* TimeLocalTime(TimeT time) {
    struct tm* copy = &gtHvContext.time.localTime;
    if (!LocalRecord(time < 0 ? TimeNow() : time, copy)) {
        memset(copy, 0, sizeof *copy);
    }
    return copy;
}

struct tm* TimeTToUTCtmTime(TimeT time) {
    const time_t value = time;
    if (gmtime_r(&value, &gUtcRecord) == nullptr) {
        memset(&gUtcRecord, 0, sizeof gUtcRecord);
    }
    return &gUtcRecord;
}

TimeT TimeLocaltmTimeToTimeT(struct tm* record) {
    if (record == nullptr) {
        return -1;
    }
    tzset();
    const time_t value = mktime(record);
    return FitsTime(value) ? static_cast<TimeT>(value) : -1;
}

TimeT TimeMakeTime(struct tm* record) {
    return TimeLocaltmTimeToTimeT(record);
}

/* ---- Validity ---- */

int32_t TimeLeapYear(int32_t year) {
    return IsLeap(year) ? 1 : 0;
}

int32_t TimeDaysInMonth(int32_t month, int32_t year) {
    if (month < 1 || month > 12 || year < 1000 || year > 10000) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Invalid arguments");
        return -1;
    }
    return MonthLength(month, year);
}

int32_t TimeValidDate(const TimeDateT* date) {
    if (date == nullptr || date->year < 1971 || date->month < 1 || date->month > 12) {
        return 0;
    }
    return (date->day >= 1 && date->day <= TimeDaysInMonth(date->month, date->year)) ? 1 : 0;
}

int32_t TimeValidTimeOfDay(const TimeOfDayT* timeOfDay) {
    if (timeOfDay == nullptr) {
        return 0;
    }
    return (timeOfDay->hour >= 0 && timeOfDay->hour <= 23 && timeOfDay->minute >= 0 &&
            timeOfDay->minute <= 59 && timeOfDay->second >= 0 && timeOfDay->second <= 59)
               ? 1
               : 0;
}

int32_t TimeValidBreakdown(const TimeBreakdownT* breakdown) {
    return (breakdown != nullptr && TimeValidDate(&breakdown->date) &&
            TimeValidTimeOfDay(&breakdown->timeOfDay))
               ? 1
               : 0;
}

/* ---- Conversions from a time ---- */

int32_t TimeToTimeOfDayStruct(TimeOfDayT* out, TimeT time) {
    struct tm record;
    if (out == nullptr || !LocalRecord(time, &record)) {
        return 0;
    }
    out->hour = record.tm_hour;
    out->minute = record.tm_min;
    out->second = record.tm_sec;
    return 1;
}

int32_t TimeToDateStruct(TimeDateT* out, TimeT time) {
    struct tm record;
    if (out == nullptr || !LocalRecord(time, &record)) {
        return 0;
    }
    out->year = record.tm_year + 1900;
    out->month = record.tm_mon + 1;
    out->day = record.tm_mday;
    out->weekday = record.tm_wday;
    return 1;
}

int32_t TimeToBreakdownStruct(TimeBreakdownT* out, TimeT time) {
    if (out == nullptr) {
        return 0;
    }
    return (TimeToTimeOfDayStruct(&out->timeOfDay, time) && TimeToDateStruct(&out->date, time)) ? 1 : 0;
}

int32_t TimeToUTCBreakdownStruct(TimeBreakdownT* out, TimeT time) {
    if (out == nullptr) {
        return 0;
    }
    const int64_t days = FloorDiv(time, kSecondsPerDay);
    const int64_t rest = time - days * kSecondsPerDay;
    int64_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    CivilFromDays(days, &year, &month, &day);
    out->date.year = static_cast<int32_t>(year);
    out->date.month = month;
    out->date.day = day - 1;
    out->timeOfDay.hour = static_cast<int32_t>(rest / 3600);
    out->timeOfDay.minute = static_cast<int32_t>(rest / 60 % 60);
    out->timeOfDay.second = static_cast<int32_t>(rest % 60);
    return 1;
}

/* ---- Conversions to a time ---- */

int32_t TimeFromBreakdown(TimeT* out, const TimeBreakdownT* breakdown) {
    int64_t moment = 0;
    if (out == nullptr || breakdown == nullptr || !LocalToTime(BreakdownSeconds(breakdown, false), &moment) ||
        !FitsTime(moment)) {
        return 0;
    }
    *out = static_cast<TimeT>(moment);
    return 1;
}

int32_t TimeFromDate(TimeT* out, const TimeDateT* date) {
    if (date == nullptr) {
        return 0;
    }
    TimeBreakdownT breakdown = {};
    breakdown.date = *date;
    return TimeFromBreakdown(out, &breakdown);
}

int32_t TimeFromTimeOfDay(int32_t* out, const TimeOfDayT* timeOfDay) {
    if (out == nullptr || !TimeValidTimeOfDay(timeOfDay)) {
        return 0;
    }
    *out = SecondsOfDay(timeOfDay);
    return 1;
}

TimeT TimeFromUTCBreakdown(const TimeBreakdownT* breakdown) {
    if (breakdown == nullptr) {
        return -1;
    }
    const int64_t seconds = BreakdownSeconds(breakdown, true);
    return FitsTime(seconds) ? static_cast<TimeT>(seconds) : -1;
}

/* ---- Stepping ---- */

void TimeBreakdownToNextDay(TimeBreakdownT* breakdown) {
    if (breakdown == nullptr) {
        return;
    }
    AddDaysWithinMonth(breakdown->date, 1);
    breakdown->date.weekday = WeekdayPlus(breakdown->date.weekday, 1);
}

void TimeBreakdownToPrevDay(TimeBreakdownT* breakdown) {
    if (breakdown == nullptr) {
        return;
    }
    SubtractDaysWithinMonth(breakdown->date, 1);
    breakdown->date.weekday = WeekdayPlus(breakdown->date.weekday, -1);
}

void TimeBreakdownToNextHour(TimeBreakdownT* breakdown) {
    if (breakdown == nullptr) {
        return;
    }
    if (++breakdown->timeOfDay.hour > 23) {
        breakdown->timeOfDay.hour = 0;
        TimeBreakdownToNextDay(breakdown);
    }
}

void TimeBreakdownToNextWeek(TimeBreakdownT* breakdown) {
    if (breakdown != nullptr) {
        AddDaysWithinMonth(breakdown->date, 7);
    }
}

void TimeBreakdownMoveForwardWeeks(TimeBreakdownT* breakdown, int32_t n) {
    for (int32_t i = 0; breakdown != nullptr && i < n; ++i) {
        AddDaysWithinMonth(breakdown->date, 7);
    }
}

void TimeBreakdownMoveForwardDays(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeBreakdownMoveForwardWeeks(breakdown, n / 7);
    AddDaysWithinMonth(breakdown->date, n % 7);
    breakdown->date.weekday = WeekdayPlus(breakdown->date.weekday, n % 7);
}

void TimeBreakdownMoveForwardHours(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeBreakdownMoveForwardDays(breakdown, n / 24);
    breakdown->timeOfDay.hour += n % 24;
    if (breakdown->timeOfDay.hour > 23) {
        breakdown->timeOfDay.hour -= 24;
        TimeBreakdownToNextDay(breakdown);
    }
}

void TimeBreakdownMoveForwardMinutes(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeBreakdownMoveForwardHours(breakdown, n / 60);
    breakdown->timeOfDay.minute += n % 60;
    if (breakdown->timeOfDay.minute > 59) {
        breakdown->timeOfDay.minute -= 60;
        TimeBreakdownMoveForwardHours(breakdown, 1);
    }
}

void TimeBreakdownMoveForwardSeconds(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeBreakdownMoveForwardMinutes(breakdown, n / 60);
    breakdown->timeOfDay.second += n % 60;
    if (breakdown->timeOfDay.second > 59) {
        breakdown->timeOfDay.second -= 60;
        TimeBreakdownMoveForwardMinutes(breakdown, 1);
    }
}

void TimeBreakdownMoveForwardMonths(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeDateT& date = breakdown->date;
    const int64_t months = int64_t{date.month} - 1 + n;
    date.year += static_cast<int32_t>(months / 12);
    date.month = static_cast<int32_t>(months % 12) + 1;
    date.weekday = DayOfWeek(date.year, date.month, date.day);
}

void TimeBreakdownMoveForwardYears(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeDateT& date = breakdown->date;
    date.year += n;
    if (date.month == 2 && date.day == 29) {
        date.day = 28;
    }
    date.weekday = DayOfWeek(date.year, date.month, date.day);
}

void TimeBreakdownMoveBackYears(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeDateT& date = breakdown->date;
    date.year -= n;
    if (date.month == 2 && date.day == 29 && TimeDaysInMonth(2, date.year) == 28) {
        date.day = 28;
    }
    date.weekday = DayOfWeek(date.year, date.month, date.day);
}

void TimeBreakdownMoveBackMonths(TimeBreakdownT* breakdown, int32_t n) {
    for (int32_t i = 0; breakdown != nullptr && i < n; ++i) {
        TimeDateT& date = breakdown->date;
        const int32_t dayBefore = date.day;
        ToPrevMonth(date);
        const int32_t length = TimeDaysInMonth(date.month, date.year);
        if (length < date.day) {
            date.day = length;
        }
        date.weekday = WeekdayPlus(date.weekday, -((length - date.day + dayBefore) % 7));
    }
}

void TimeBreakdownMoveBackWeeks(TimeBreakdownT* breakdown, int32_t n) {
    for (int32_t i = 0; breakdown != nullptr && i < n; ++i) {
        SubtractDaysWithinMonth(breakdown->date, 7);
    }
}

void TimeBreakdownMoveBackDays(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeBreakdownMoveBackWeeks(breakdown, n / 7);
    if (n % 7 != 0) {
        SubtractDaysWithinMonth(breakdown->date, n % 7);
    }
    breakdown->date.weekday = WeekdayPlus(breakdown->date.weekday, -(n % 7));
}

void TimeBreakdownMoveBackHours(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeBreakdownMoveBackDays(breakdown, n / 24);
    breakdown->timeOfDay.hour -= n % 24;
    if (breakdown->timeOfDay.hour < 0) {
        breakdown->timeOfDay.hour += 24;
        TimeBreakdownToPrevDay(breakdown);
    }
}

void TimeBreakdownMoveBackMinutes(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeBreakdownMoveBackHours(breakdown, n / 60);
    breakdown->timeOfDay.minute -= n % 60;
    if (breakdown->timeOfDay.minute < 0) {
        breakdown->timeOfDay.minute += 60;
        TimeBreakdownMoveBackHours(breakdown, 1);
    }
}

void TimeBreakdownMoveBackSeconds(TimeBreakdownT* breakdown, int32_t n) {
    if (breakdown == nullptr || n < 0) {
        return;
    }
    TimeBreakdownMoveBackMinutes(breakdown, n / 60);
    breakdown->timeOfDay.second -= n % 60;
    if (breakdown->timeOfDay.second < 0) {
        breakdown->timeOfDay.second += 60;
        TimeBreakdownMoveBackMinutes(breakdown, 1);
    }
}

void TimeBreakdownToNextDateInstance(TimeBreakdownT* breakdown, int32_t dayOfMonth) {
    if (breakdown == nullptr) {
        return;
    }
    TimeDateT& date = breakdown->date;
    const int32_t length = TimeDaysInMonth(date.month, date.year);
    const int32_t oldDay = date.day;
    if (dayOfMonth > date.day && (dayOfMonth <= length || date.day != length)) {
        date.day = (dayOfMonth <= length) ? dayOfMonth : length;
        date.weekday = (date.day + date.weekday - oldDay) % 7;
        return;
    }
    const int32_t rest = length - date.day;
    ToNextMonth(date);
    const int32_t newLength = TimeDaysInMonth(date.month, date.year);
    date.day = (dayOfMonth > newLength) ? newLength : dayOfMonth;
    date.weekday = (rest + date.weekday + date.day) % 7;
}

/* ---- Text forms ---- */

int32_t TimeToNumericDateString(char* buffer, int32_t size, TimeT time) {
    TimeDateT date;
    if (!Usable(buffer, size, kMinimumNumericDate) || !TimeToDateStruct(&date, time)) {
        return 0;
    }
    snprintf(buffer, static_cast<size_t>(size), "%04d%02d%02d", date.year, date.month, date.day);
    return 1;
}

int32_t TimeToDateAndTimeNumericString(char* buffer, int32_t size, TimeT time) {
    TimeBreakdownT breakdown;
    if (!Usable(buffer, size, kMinimumDateAndTime) || !TimeToBreakdownStruct(&breakdown, time)) {
        return 0;
    }
    snprintf(buffer, static_cast<size_t>(size), "%02d%02d%02d%02d%02d", breakdown.date.year % 100,
             breakdown.date.month, breakdown.date.day, breakdown.timeOfDay.hour, breakdown.timeOfDay.minute);
    return 1;
}

int32_t TimeToTimeOfDayStringInternal(char* buffer, int32_t size, TimeT time, int32_t shortForm) {
    TimeOfDayT timeOfDay;
    if (!Usable(buffer, size, kMinimumTimeOfDay) || !TimeToTimeOfDayStruct(&timeOfDay, time)) {
        return 0;
    }
    if (shortForm != 0) {
        snprintf(buffer, static_cast<size_t>(size), "%02d:%02d", timeOfDay.hour, timeOfDay.minute);
    } else {
        snprintf(buffer, static_cast<size_t>(size), "%02d:%02d:%02d", timeOfDay.hour, timeOfDay.minute,
                 timeOfDay.second);
    }
    return 1;
}

int32_t TimeToShortTimeOfDayString(char* buffer, int32_t size, TimeT time) {
    TimeOfDayT timeOfDay;
    if (!Usable(buffer, size, kMinimumShortTimeOfDay) || !TimeToTimeOfDayStruct(&timeOfDay, time)) {
        return 0;
    }
    snprintf(buffer, static_cast<size_t>(size), "%02d%02d%02d", timeOfDay.hour, timeOfDay.minute,
             timeOfDay.second);
    return 1;
}

int32_t TimeToBreakdownString(char* buffer, int32_t size, TimeT time) {
    TimeBreakdownT breakdown;
    if (!Usable(buffer, size, 1) || !TimeToBreakdownStruct(&breakdown, time)) {
        return 0;
    }
    CopyOut(buffer, size,
            Format(LocaleFormat(kTextBreakdown), breakdown.date.year, breakdown.date.month,
                   breakdown.date.day, breakdown.timeOfDay.hour, breakdown.timeOfDay.minute,
                   breakdown.timeOfDay.second));
    return 1;
}

int32_t TimeDateToDateString(char* buffer, int32_t size, const TimeDateT* date, int32_t withoutWeekday,
                             int32_t withoutYear) {
    if (!Usable(buffer, size, kMinimumDate) || date == nullptr) {
        return 0;
    }
    CopyOut(buffer, size, DateText(*date, withoutWeekday, withoutYear));
    return 1;
}

int32_t TimeToLongDateStringInternal(char* buffer, int32_t size, TimeT time, int32_t withoutWeekday,
                                     int32_t withoutYear) {
    std::string text;
    if (!Usable(buffer, size, kMinimumDate) || !LongDateText(time, withoutWeekday, withoutYear, &text)) {
        return 0;
    }
    CopyOut(buffer, size, text);
    return 1;
}

int32_t TimeToNiceDateString(char* buffer, int32_t size, TimeT time) {
    TimeOfDayT timeOfDay;
    std::string date;
    if (!Usable(buffer, size, kMinimumNiceDate) || !TimeToTimeOfDayStruct(&timeOfDay, time) ||
        !LongDateText(time, 1, 0, &date)) {
        return 0;
    }
    CopyOut(buffer, size, Format("%02d:%02d ", timeOfDay.hour, timeOfDay.minute) + date);
    return 1;
}

int32_t TimeElapsedSince(int64_t milliseconds, char* buffer, int32_t size) {
    if (!Usable(buffer, size, 1)) {
        return 0;
    }
    const int64_t seconds = milliseconds / 1000;
    const std::string text = Format(LocaleFormat(kTextElapsed), static_cast<long>(seconds / 3600),
                                    static_cast<long>(seconds / 60 % 60), static_cast<long>(seconds % 60));
    return StrCopySized(buffer, size, text.c_str());
}

/* ---- Parsing ---- */

int32_t TimeDateFromNumericDateString(TimeDateT* out, const char* text) {
    if (out == nullptr || text == nullptr) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "TimeDateFromNumericDateStringp(%p, %s) - Bad arguments",
                    static_cast<void*>(out), text != nullptr ? text : "(null)");
        return 0;
    }
    const size_t length = strlen(text);
    if (length != 8) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Wrong numeric date string size. Is %ld, should be 8",
                    static_cast<long>(length));
        return 0;
    }
    struct Piece {
        size_t offset;
        size_t size;
        const char* failure;
        int32_t id;
        int32_t* value;
    };
    TimeDateT date = {};
    const Piece pieces[] = {
        {0, 4, "Bad year: '%s'", 5, &date.year},
        {4, 2, "Bad month: '%s'", 6, &date.month},
        {6, 2, "Bad day: '%s'", 7, &date.day},
    };
    for (const Piece& piece : pieces) {
        const std::string part(text + piece.offset, piece.size);
        if (!StrToInteger(part.c_str(), piece.value)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            ModuleTrace(piece.id, 1, TRACE_ALWAYS, piece.failure, part.c_str());
#pragma GCC diagnostic pop
            return 0;
        }
    }
    if (!TimeValidDate(&date)) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Invalid date from date string%ld.2/%ld.2/%ld.4",
                    static_cast<long>(date.day), static_cast<long>(date.month), static_cast<long>(date.year));
        return 0;
    }
    out->year = date.year;
    out->month = date.month;
    out->day = date.day;
    return 1;
}

int32_t TimeOfDayFromString(TimeOfDayT* out, const char* text) {
    if (text == nullptr) {
        return 0;
    }
    TimeOfDayT timeOfDay = {};
    const char* p = text;
    bool ok = TwoDigits(p, &timeOfDay.hour);
    if (ok) {
        p += (p[2] == ':') ? 3 : 2;
        ok = TwoDigits(p, &timeOfDay.minute);
    }
    if (ok) {
        p += (p[2] == ':') ? 3 : 2;
        ok = TwoDigits(p, &timeOfDay.second);
    }
    if (!ok || out == nullptr) {
        ModuleTrace(9, 1, TRACE_ALWAYS, "TimeOfDayFromString() - cannot convert string '%s'", text);
        return 0;
    }
    *out = timeOfDay;
    return 1;
}

int32_t TimeOfDayCompare(const TimeOfDayT* a, const TimeOfDayT* b) {
    if (a == nullptr || b == nullptr) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "TimeOfDayCompare - bad params (%p, %p)",
                    static_cast<const void*>(a), static_cast<const void*>(b));
        ProcCrash(0);
        return 0;
    }
    return SecondsOfDay(a) - SecondsOfDay(b);
}

} // extern "C"
