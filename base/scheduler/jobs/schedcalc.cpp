/*
 * NAME
 *      schedcalc - the next run time of a job phase from its "Schedule" stanza
 *
 * DESCRIPTION
 *      Keys read: "Schedule Type", "Repeat Method", "Run At" ("%d:%d", local time of day),
 *      "Start Date" and "Specified Date" ("%ld-%ld-%ld"; the job library pads month and day
 *      with blanks, which the reading skips), "Days Of Week", "Weeks Of Month",
 *      "Days Of Month" and "Repeat Period" (count, unit). Keywords are compared exactly,
 *      with case: a day name in lower case selects nothing.
 *
 *      Everything is computed on the local breakdown of the scheduler's machine and
 *      converted back with TimeFromBreakdown, which fails for a moment outside the 32-bit
 *      time; such a moment is no run time. Searches are bounded: nothing here loops on
 *      input that can never qualify.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/stnz.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/unique.h"
#include "hv/tracemodule.h"
#include "scheduler/schedcalc.h"

HV_TRACE_MODULE("SCHEDCLC")

extern "C" {

const SchedKeywordT SchedScheduleTypeTable[] = {
    {"Immediate", 0}, {"Once", 1}, {"Repeating", 2}, {"Triggered", 3}, {nullptr, -1}};
const SchedKeywordT SchedRepeatMethodTable[] = {
    {"Any Day", 4},        {"Every Day", 0}, {"Days Of Week", 1}, {"Days Of Month", 2},
    {"Specified Date", 5}, {"Every", 3},     {nullptr, -1}};
const SchedKeywordT SchedPeriodUnitTable[] = {
    {"Hours", 0}, {"Days", 1}, {"Weeks", 2}, {"Months", 3}, {nullptr, -1}};
const SchedKeywordT SchedDayOfWeekTable[] = {{"Sunday", 0},    {"Monday", 1},   {"Tuesday", 2},
                                             {"Wednesday", 3}, {"Thursday", 4}, {"Friday", 5},
                                             {"Saturday", 6},  {nullptr, -1}};

} /* extern "C" */

namespace {

enum { kImmediate = 0, kOnce = 1, kRepeating = 2, kTriggered = 3 };
enum { kEveryDay = 0, kDaysOfWeek = 1, kDaysOfMonth = 2, kEvery = 3, kAnyDay = 4, kSpecifiedDate = 5 };
enum { kHours = 0, kDays = 1, kWeeks = 2, kMonths = 3 };

SchedClockT gClock = nullptr;
bool gLostTimeLogged = false;

/* moment - the moment of a local breakdown, or -1 when it has none in the 32-bit time */
int32_t moment(const TimeBreakdownT& breakdown) {
    TimeT t = 0;
    if (!TimeFromBreakdown(&t, &breakdown) || t < 0)
        return SCHED_NO_RUN_TIME;
    return t;
}

/* breakDown - the local breakdown of a moment; false when it has none */
bool breakDown(TimeBreakdownT* out, int32_t t) {
    return t >= 0 && TimeToBreakdownStruct(out, t) == 1;
}

const StnzKeyT* key(const StnzT* stanza, const char* keyword) {
    StnzKeyT* found = nullptr;
    return StnzGetKey(&found, stanza, keyword) == 1 ? found : nullptr;
}

const char* firstValue(const StnzKeyT* k) {
    return k != nullptr && StnzKeyValueCount(k) >= 1 ? StnzKeyValue(k, 1) : nullptr;
}

int32_t lookup(const StnzT* stanza, const char* keyword, const SchedKeywordT* table) {
    int32_t value = -1;
    SchedCalcLookupKeyword(&value, firstValue(key(stanza, keyword)), table);
    return value;
}

/* readDate - year, month and day of "%ld-%ld-%ld"; false for anything that is no date */
bool readDate(const char* text, TimeBreakdownT* out) {
    long year = 0, month = 0, day = 0;
    if (text == nullptr || sscanf(text, "%ld-%ld-%ld", &year, &month, &day) != 3)
        return false;
    if (year < 1970 || year > 2038 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    *out = TimeBreakdownT{};
    out->date.year = int32_t(year);
    out->date.month = int32_t(month);
    out->date.day = int32_t(day);
    return true;
}

int32_t daysInMonth(const TimeBreakdownT& b) {
    return TimeDaysInMonth(b.date.month, b.date.year);
}

/* flagsFromList - sets flags[value] for each value of the key the map gives; false when
 * the key is absent or has no values */
template <typename Map>
bool flagsFromList(const StnzKeyT* k, int32_t* flags, const char* traceText, Map map) {
    int32_t count = StnzKeyValueCount(k);
    if (count <= 0)
        return false;
    for (int32_t i = 1; i <= count; i++) {
        const char* word = StnzKeyValue(k, i);
        int32_t index = map(word);
        if (index >= 0) {
            ModuleTrace(20, 0, TRACE_LIBNORMAL, traceText, word);
            flags[index] = 1;
        }
    }
    return true;
}

int32_t dayOfWeekIndex(const char* word) {
    int32_t value = -1;
    SchedCalcLookupKeyword(&value, word, SchedDayOfWeekTable);
    return value;
}

int32_t weekIndex(const char* word) {
    if (word == nullptr)
        return -1;
    if (strcmp(word, "Last") == 0)
        return 5;
    return strlen(word) == 1 && word[0] >= '1' && word[0] <= '5' ? word[0] - '0' : -1;
}

int32_t dayOfMonthIndex(const char* word) {
    if (word == nullptr)
        return -1;
    if (strcmp(word, "Last") == 0)
        return 0;
    char* end = nullptr;
    long n = strtol(word, &end, 10);
    return end != word && *end == '\0' && n >= 1 && n <= 31 ? int32_t(n) : -1;
}

/* readRunAt - hour and minute of "Run At"; false when missing or not a time of day */
bool readRunAt(const StnzT* stanza, int32_t* hour, int32_t* minute) {
    const char* text = firstValue(key(stanza, "Run At"));
    int h = -1, m = -1;
    if (text == nullptr || sscanf(text, "%d:%d", &h, &m) != 2 || h < 0 || h > 23 || m < 0 || m > 59)
        return false;
    *hour = h;
    *minute = m;
    return true;
}

void warnNoRunTime(int32_t jobId) {
    UniqueT session;
    UniqueCreateSessionId(&session, uint32_t(jobId), 0, 0);
    LogMessage(100506, 80, &session, "Job schedule does not contain a valid run time", long(jobId));
}

/* later - the "schedule to run later" methods; the output for a first or repeated run */
int32_t later(const StnzT* stanza, int32_t previous, int32_t now) {
    ModuleTrace(30, 0, TRACE_LIBNORMAL, "Schedule to run later");
    int32_t method = lookup(stanza, "Repeat Method", SchedRepeatMethodTable);
    int32_t hour = -1, minute = -1;
    if (!readRunAt(stanza, &hour, &minute)) {
        ModuleTrace(31, 0, TRACE_ALWAYS, "No run time specified");
        return SCHED_NO_RUN_TIME;
    }
    const StnzKeyT* start = key(stanza, "Start Date");
    switch (method) {
    case kEveryDay:
    case kAnyDay:
        ModuleTrace(32, 0, TRACE_LIBNORMAL, "Job has no specific day requirements");
        return SchedCalcNextDailyRunTime(start, hour, minute);
    case kDaysOfWeek: {
        ModuleTrace(33, 0, TRACE_LIBNORMAL, "Job run-times determined by days of week / weeks of month");
        int32_t days[7] = {}, weeks[6] = {};
        bool haveDays =
            flagsFromList(key(stanza, "Days Of Week"), days, "Add allowable day '%s'", dayOfWeekIndex);
        if (!haveDays)
            ModuleTrace(34, 0, TRACE_ALWAYS, "No days of week selected!");
        bool haveWeeks =
            flagsFromList(key(stanza, "Weeks Of Month"), weeks, "Add allowable week '%s'", weekIndex);
        if (!haveWeeks)
            ModuleTrace(35, 0, TRACE_ALWAYS, "No weeks of month selected!");
        if (!haveDays || !haveWeeks)
            return SCHED_NO_RUN_TIME;
        int32_t t = SchedCalcNextDailyRunTime(start, hour, minute);
        SchedCalcApplyDayConstraints(&t, days, nullptr, weeks);
        return t;
    }
    case kDaysOfMonth: {
        ModuleTrace(36, 0, TRACE_LIBNORMAL, "Job run-times determined by days of month");
        int32_t days[32] = {};
        flagsFromList(key(stanza, "Days Of Month"), days, "Add allowable day '%s'", dayOfMonthIndex);
        int32_t t = SchedCalcNextDailyRunTime(start, hour, minute);
        SchedCalcApplyDayConstraints(&t, nullptr, days, nullptr);
        return t;
    }
    case kEvery: {
        ModuleTrace(37, 0, TRACE_LIBNORMAL, "Simple periodic schedule");
        if (previous == -1) {
            /* Not compared with now: a start in the past makes the phase due at once. */
            ModuleTrace(38, 0, TRACE_LIBNORMAL, "Computing first run-time");
            return SchedCalcDateRunTime(firstValue(start), hour, minute);
        }
        const StnzKeyT* period = key(stanza, "Repeat Period");
        if (period == nullptr) {
            ModuleTrace(39, 0, TRACE_ALWAYS, "No repeat period information supplied");
            return SCHED_NO_RUN_TIME;
        }
        return RunTimeFromPeriod(period, previous);
    }
    case kSpecifiedDate: {
        ModuleTrace(40, 0, TRACE_LIBNORMAL, "Run on specified date");
        int32_t t = SchedCalcDateRunTime(firstValue(key(stanza, "Specified Date")), hour, minute);
        /* A date in the past runs at once; a date that does not read is no run time. */
        return t != SCHED_NO_RUN_TIME && now > t ? now : t;
    }
    default:
        ModuleTrace(41, 0, TRACE_ALWAYS, "No (known) repeat method found");
        return SCHED_NO_RUN_TIME;
    }
}

/* step - moves a breakdown on by count units; false for an unknown unit */
void step(TimeBreakdownT* b, int32_t unit, int32_t count, int32_t dayOfMonth) {
    for (int32_t i = 0; i < count; i++) {
        switch (unit) {
        case kHours:
            TimeBreakdownToNextHour(b);
            break;
        case kDays:
            TimeBreakdownToNextDay(b);
            break;
        case kWeeks:
            TimeBreakdownMoveForwardDays(b, 7);
            break;
        default:
            TimeBreakdownToNextDateInstance(b, dayOfMonth);
            break;
        }
    }
}

} // namespace

extern "C" {

int32_t SchedServerTime(void) {
    if (gClock != nullptr)
        return gClock();
    int32_t now = 0;
    if (TarnTime(&now) == 1)
        return now;
    /* Said loudly once: a period search asks for now at every step. */
    if (!gLostTimeLogged) {
        gLostTimeLogged = true;
        ModuleTrace(1, 0, TRACE_ALWAYS, "Can't get TarnTime, falling back to TimeNow");
        LogMessage(100505, 112, nullptr, "Scheduler lost Ostrale Time");
    } else {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Can't get TarnTime, falling back to TimeNow");
    }
    return TimeNow();
}

void SchedSetClock(SchedClockT clock) {
    gClock = clock;
}

int32_t SchedCalcLookupKeyword(int32_t* out, const char* word, const SchedKeywordT* table) {
    if (out == nullptr || word == nullptr || table == nullptr)
        return 0;
    for (const SchedKeywordT* pair = table; pair->word != nullptr; pair++)
        if (strcmp(pair->word, word) == 0) {
            *out = pair->value;
            return 1;
        }
    return 0;
}

int32_t SchedCalcDateRunTime(const char* date, int32_t hour, int32_t minute) {
    if (date == nullptr) {
        ModuleTrace(50, 0, TRACE_ALWAYS, "No date specified!");
        return SCHED_NO_RUN_TIME;
    }
    TimeBreakdownT b;
    if (!readDate(date, &b) || hour < 0 || minute < 0)
        return SCHED_NO_RUN_TIME;
    ModuleTrace(51, 0, TRACE_LIBNORMAL, "Date is %2.2ld-%2.2ld-%2.2ld", long(b.date.year), long(b.date.month),
                long(b.date.day));
    b.timeOfDay = TimeOfDayT{hour, minute, 0};
    return moment(b);
}

int32_t SchedCalcNextDailyRunTime(const StnzKeyT* startKey, int32_t hour, int32_t minute) {
    if (hour < 0 || minute < 0)
        return SCHED_NO_RUN_TIME;
    int32_t now = SchedServerTime();
    TimeBreakdownT b;
    if (startKey != nullptr && readDate(firstValue(startKey), &b)) {
        ModuleTrace(52, 0, TRACE_LIBNORMAL, "Start date is %2.2ld-%2.2ld-%2.2ld", long(b.date.year),
                    long(b.date.month), long(b.date.day));
        b.timeOfDay = TimeOfDayT{hour, minute, 0};
        int32_t t = moment(b);
        if (t != SCHED_NO_RUN_TIME && t > now)
            return t;
    }
    if (!breakDown(&b, now))
        return SCHED_NO_RUN_TIME;
    b.timeOfDay = TimeOfDayT{hour, minute, 0};
    int32_t today = moment(b);
    if (today != SCHED_NO_RUN_TIME && today > now) {
        ModuleTrace(53, 0, TRACE_LIBNORMAL, "Run job today");
        return today;
    }
    ModuleTrace(54, 0, TRACE_LIBNORMAL, "Have past daily run-time; run job tomorrow");
    TimeBreakdownToNextDay(&b);
    b.timeOfDay = TimeOfDayT{hour, minute, 0};
    return moment(b);
}

int32_t SchedCalcApplyDayConstraints(int32_t* time, const int32_t* daysOfWeek, const int32_t* daysOfMonth,
                                     const int32_t* weeksOfMonth) {
    if (time == nullptr)
        return 0;
    ModuleTrace(60, 0, TRACE_LIBNORMAL, "Applying day constraints to run-time");
    if (daysOfWeek != nullptr)
        ModuleTrace(61, 0, TRACE_LIBNORMAL, "Applying 'Day of week' contraints");
    if (weeksOfMonth != nullptr)
        ModuleTrace(62, 0, TRACE_LIBNORMAL, "Applying 'Week of Month' contraints");
    if (daysOfMonth != nullptr)
        ModuleTrace(63, 0, TRACE_LIBNORMAL, "Applying 'Day of Month' contraints");
    const int32_t lastWeek = weeksOfMonth != nullptr ? weeksOfMonth[5] : 1;
    const int32_t lastDay = daysOfMonth != nullptr ? daysOfMonth[0] : 1;
    TimeBreakdownT b;
    if (!breakDown(&b, *time)) {
        *time = SCHED_NO_RUN_TIME;
        return 0;
    }
    int32_t t = *time;
    for (int32_t n = 0; n < SCHED_DAY_SEARCH_LIMIT && t != SCHED_NO_RUN_TIME; n++) {
        const int32_t day = b.date.day, length = daysInMonth(b);
        bool weekOk = daysOfWeek == nullptr || daysOfWeek[b.date.weekday] != 0;
        bool dayOk = daysOfMonth == nullptr || daysOfMonth[day] != 0;
        if (daysOfWeek != nullptr && weeksOfMonth != nullptr && weekOk && weeksOfMonth[(day + 6) / 7] == 0)
            weekOk = lastWeek != 0 && day + 7 > length; /* the last such weekday of its month */
        if (!dayOk && lastDay == 1 && day == length) {
            ModuleTrace(64, 0, TRACE_LIBNORMAL, "Job to run on last day of month");
            dayOk = true;
        }
        if (weekOk && dayOk) {
            *time = t;
            return 1;
        }
        TimeBreakdownToNextDay(&b);
        t = moment(b);
    }
    *time = SCHED_NO_RUN_TIME;
    return 0;
}

int32_t RunTimeFromPeriod(const StnzKeyT* k, int32_t previous) {
    ModuleTrace(70, 0, TRACE_LIBNORMAL, "RunTimeFromPeriod(%p, %ld)", static_cast<const void*>(k),
                long(previous));
    const char* unitWord = StnzKeyValueCount(k) >= 2 ? StnzKeyValue(k, 2) : nullptr;
    int32_t unit = -1;
    if (!SchedCalcLookupKeyword(&unit, unitWord, SchedPeriodUnitTable)) {
        ModuleTrace(71, 0, TRACE_ALWAYS, "Unknown repeat period '%s'", unitWord != nullptr ? unitWord : "");
        return SCHED_NO_RUN_TIME;
    }
    int32_t count = 1;
    const char* countText = StnzKeyValue(k, 1);
    if (countText != nullptr) {
        char* end = nullptr;
        long n = strtol(countText, &end, 10);
        if (end != countText)
            count = n < -1000000 ? -1000000 : n > 1000000 ? 1000000 : int32_t(n);
    }
    TimeBreakdownT b;
    if (count <= 0 || !breakDown(&b, previous))
        return SCHED_NO_RUN_TIME; /* a period that never advances gives no run time */
    const int32_t dayOfMonth = b.date.day;
    int32_t result = previous;
    while (SchedServerTime() >= result) {
        step(&b, unit, count, dayOfMonth);
        result = moment(b);
        if (result == SCHED_NO_RUN_TIME)
            return SCHED_NO_RUN_TIME;
    }
    return result;
}

int32_t SchedComputeRunTime(int32_t* out, int32_t jobId, const StnzT* stanza, int32_t previous) {
    int32_t now = SchedServerTime();
    if (stanza == nullptr || out == nullptr) {
        ModuleTrace(80, 0, TRACE_ALWAYS, "Bad input to SchedComputeRunTime");
        if (out != nullptr)
            *out = SCHED_NO_RUN_TIME;
        return 0;
    }
    int32_t type = lookup(stanza, "Schedule Type", SchedScheduleTypeTable);
    if (type == kTriggered) {
        ModuleTrace(81, 0, TRACE_LIBNORMAL, "No computed runtime - triggered job");
        *out = SCHED_NO_RUN_TIME;
        return 1;
    }
    if (type == kImmediate && previous == -1) {
        ModuleTrace(82, 0, TRACE_LIBNORMAL, "Scheduled to run immediately");
        *out = now;
        return 1;
    }
    if (type != kRepeating && previous != -1) {
        ModuleTrace(83, 0, TRACE_LIBNORMAL, "No need to re-run one-off job");
        return 1;
    }
    *out = later(stanza, previous, now);
    if (*out == SCHED_NO_RUN_TIME && previous == -1)
        warnNoRunTime(jobId);
    return 1;
}

} /* extern "C" */
