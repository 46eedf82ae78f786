/*
 * NAME
 *      jobstanza - the "Schedule" and "Phase Options" stanzas of a job phase
 *
 * DESCRIPTION
 *      "Schedule" (no category), keys in this order:
 *
 *      KEY               WRITTEN WHEN                     VALUES
 *      Schedule Type     always                           Immediate, Once, Repeating, Triggered
 *                                                         (no value for another type)
 *      Run At            always                           "%ld:%ld" hour, minute
 *      Start Date        always                           "%ld-%2ld-%2ld" year, month, day
 *      Repeat Method     types Once and Repeating,        Every Day, Days Of Week, Days Of Month,
 *                        method 0-5                       Every, Any Day, Specified Date
 *      Weeks Of Month    method Days Of Week              "1".."4", then "Last"
 *      Days Of Week      method Days Of Week              Sunday .. Saturday
 *      Days Of Month     method Days Of Month             "1".."31", then "Last"
 *      Repeat Period     method Every                     count, unit name
 *      Specified Date    method Specified Date            the start date again
 *      Job Retries, Retry Delay   with SCHEDULE_RETRY_EXT integers
 *      Job Priority      with SCHEDULE_PRIORITY_EXT       integer
 *
 *      A yearly period is written with its unit name "Years" like every other unit; older
 *      stores hold a yearly period as the count alone, which reads back as years.
 *
 *      "Phase Options": Network Compression, Migrate, Duplicate, Archive (always, booleans);
 *      Keep For (count, unit) with retention by time; Generations with retention by
 *      generations; Keep Duplicate For (count, unit) unless the duplicate lives as long as
 *      the backup; Event Success, Event Warning, Event Failure when set; the three delete
 *      flags when true; Index Life (count, "Years" or "Days") and Restore Latest from their
 *      extensions when set.
 */
#include "jobs/jobstanza.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/list.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "jobutil.h"

// Translates schedules and advanced options into keyed text stanzas and back. The same name tables
// serve both directions, so a number written as a name is found again by its position. Writers
// collect keys in a scoped stanza and hand it over only when the last key is in, so a failure
// leaves the caller's pointer alone. Readers fill an object that the caller supplies; unreadable
// schedule fields mostly keep their earlier values, while a missing key often has a meaning of its
// own. Optional extensions are written when present and recreated from the keys that stand for
// them.
HV_TRACE_MODULE("JOBLIB")

namespace {

using hv::ScopedStanza;
using hvjobs::FindExt;

// The position in this table is the unit's number, so entries can't be reordered without changing
// what numbers mean. JOB_UNIT_YEARS is the upper bound in unitName and has to match the last
// entry.
const char* const kUnitNames[] = {"Hours", "Days", "Weeks", "Months", "Years"};
const char* const kTypeNames[] = {"Immediate", "Once", "Repeating", "Triggered"};
// Indexed by the repeat method. The writer checks against JOB_REPEAT_SPECIFIED_DATE before it
// indexes, so that constant must stay the last position.
const char* const kMethodNames[] = {"Every Day", "Days Of Week", "Days Of Month",
                                    "Every",     "Any Day",      "Specified Date"};
// Positions match the schedule's day flags, starting with Sunday at 0.
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// The comparison is exact, including case. "Tuesday" in the day table gives 2; null, "tuesday" or
// an unknown word gives -1, which callers must test before they index with it.
template <size_t N> int32_t indexOf(const char* const (&names)[N], const char* text) {
    for (size_t i = 0; text != nullptr && i < N; i++)
        if (strcmp(names[i], text) == 0)
            return int32_t(i);
    return -1;
}

const char* unitName(int32_t unit) {
    // The range check keeps a stray number from indexing outside the table. The text used for it
    // isn't a unit name, so it reads back as hours through unitFromName.
    return unit >= 0 && unit <= JOB_UNIT_YEARS ? kUnitNames[unit] : "Unknown Period";
}

int32_t unitFromName(const char* name) {
    int32_t unit = indexOf(kUnitNames, name);
    // Null and unknown names both become hours. Callers that want another meaning for a missing
    // unit, such as years in readPeriod, have to decide that first.
    return unit < 0 ? JOB_UNIT_HOURS : unit;
}

/* A key built value by value and appended to the stanza. */
class KeyBuilder {
public:
    explicit KeyBuilder(const char* keyword) { StnzCreateKey(&key_, keyword, 4); }
    // Runs after a successful into() as well, so it relies on StnzAddKeyToStanza leaving the
    // pointer fit for release.
    ~KeyBuilder() { StnzReleaseKey(&key_); }
    // A copy would hold the same key pointer, and both destructors would release it.
    KeyBuilder(const KeyBuilder&) = delete;
    KeyBuilder& operator=(const KeyBuilder&) = delete;
    KeyBuilder& add(const char* value) {
        // The first failure sticks: later values are skipped and into() returns false. A whole
        // chain of add() calls therefore needs just one check at its end.
        ok_ = ok_ && key_ != nullptr && StnzAddValueToKey(&key_, value) == 1;
        return *this;
    }
    KeyBuilder& add(long value) {
        // Room for the longest 64-bit value, 20 characters with its sign, and the terminator.
        char text[24];
        snprintf(text, sizeof text, "%ld", value);
        return add(text);
    }
    // A key without values is still added, because nothing has failed. An unknown schedule type
    // and a set of week flags that are all off are written that way.
    bool into(StnzT** stanza) { return ok_ && key_ != nullptr && StnzAddKeyToStanza(stanza, &key_) == 1; }

private:
    StnzKeyT* key_ = nullptr;
    bool ok_ = true;
};

bool putDate(StnzT** stanza, const char* keyword, const ScheduleArgsO* s) {
    char text[64];
    // The width pads with a blank, not a zero: 7 March 2024 becomes "2024- 3- 7". readDate copes
    // with this because sscanf skips blanks before a number.
    snprintf(text, sizeof text, "%ld-%2ld-%2ld", long(s->year), long(s->month), long(s->day));
    return KeyBuilder(keyword).add(text).into(stanza);
}

bool putFlags(StnzT** stanza, const char* keyword, const char* flags, int32_t n, int32_t lastFlag,
              const char* const* names) {
    // Flags are written by name if names are given, otherwise by position counted from 1. Flags
    // 1,0,1,0 without names and with the last flag set give the values "1", "3" and "Last".
    KeyBuilder key(keyword);
    for (int32_t i = 0; i < n; i++)
        if (flags[i] != 0) {
            if (names != nullptr)
                key.add(names[i]);
            else
                key.add(long(i + 1));
        }
    if (lastFlag)
        key.add("Last");
    return key.into(stanza);
}

bool putRepeat(StnzT** stanza, const ScheduleArgsO* s) {
    switch (s->method) {
    case JOB_REPEAT_DAYS_OF_WEEK:
        // The fifth week slot means the last week of the month, so it is passed as the last flag
        // and not as a number.
        return putFlags(stanza, "Weeks Of Month", s->weeks, 4, s->weeks[4] != 0, nullptr) &&
               putFlags(stanza, "Days Of Week", s->days, 7, 0, kDayNames);
    case JOB_REPEAT_DAYS_OF_MONTH:
        // Unlike the weeks, the last day of the month has a field of its own beside the 31 day
        // flags.
        return putFlags(stanza, "Days Of Month", s->monthDays, 31, s->lastDay != 0, nullptr);
    case JOB_REPEAT_EVERY:
        return KeyBuilder("Repeat Period").add(long(s->count)).add(unitName(s->unit)).into(stanza);
    case JOB_REPEAT_SPECIFIED_DATE:
        return putDate(stanza, "Specified Date", s);
    // The remaining methods are fully described by their name and need no further key.
    default:
        return true;
    }
}

bool buildSchedule(StnzT** stanza, const ScheduleArgsO* s) {
    KeyBuilder type("Schedule Type");
    // For a type outside the table the key is written with no value. The reader then finds no name
    // to match and keeps the type it already had.
    if (s->type >= 0 && s->type <= JOB_SCHEDULE_TRIGGERED)
        type.add(kTypeNames[s->type]);
    char runAt[48];
    // No padding is used, so five past nine is written as "9:5".
    snprintf(runAt, sizeof runAt, "%ld:%ld", long(s->hour), long(s->minute));
    // The tests run from left to right, and that is what puts the three keys in their fixed order.
    if (!type.into(stanza) || !KeyBuilder("Run At").add(runAt).into(stanza) ||
        !putDate(stanza, "Start Date", s))
        return false;
    bool repeats = s->type == JOB_SCHEDULE_ONCE || s->type == JOB_SCHEDULE_REPEATING;
    // The range check protects the name table. A method out of range writes no repeat keys at all,
    // and is not an error.
    if (repeats && s->method >= 0 && s->method <= JOB_REPEAT_SPECIFIED_DATE) {
        if (!KeyBuilder("Repeat Method").add(kMethodNames[s->method]).into(stanza) || !putRepeat(stanza, s))
            return false;
    }
    if (auto* retry = static_cast<ScheduleRetryExtO*>(FindExt(s->extensions, SCHEDULE_RETRY_EXT_MAGIC))) {
        // Both keys are written even for zero values, since the reader takes the presence of "Job
        // Retries" as the sign that the extension existed.
        if (!StnzSetKeywordFromInteger(stanza, "Job Retries", retry->retries, 0) ||
            !StnzSetKeywordFromInteger(stanza, "Retry Delay", retry->delay, 0))
            return false;
    }
    if (auto* priority =
            static_cast<SchedulePriorityExtO*>(FindExt(s->extensions, SCHEDULE_PRIORITY_EXT_MAGIC))) {
        if (!StnzSetKeywordFromInteger(stanza, "Job Priority", priority->priority, 0))
            return false;
    }
    return true;
}

/* ---- Reading the schedule ---- */

bool readNumber(const char* text, long low, long high, long* out) {
    if (text == nullptr)
        return false;
    // The whole text has to be a number within the bounds: with bounds 1 and 31, "12" is accepted
    // while "12x", "" and "40" are refused. The output is written only on success.
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

const StnzKeyT* keyOf(const StnzT* stanza, const char* keyword) {
    StnzKeyT* key = nullptr;
    // The key still belongs to the stanza, so it must not be released and is valid only as long as
    // the stanza is.
    return StnzGetKey(&key, stanza, keyword) ? key : nullptr;
}

const char* firstValue(const StnzT* stanza, const char* keyword, bool* present = nullptr) {
    // A null result can mean a missing key or a key without values; callers that need to tell them
    // apart pass the present flag.
    const StnzKeyT* key = keyOf(stanza, keyword);
    if (present != nullptr)
        *present = key != nullptr;
    return key != nullptr && key->valueCount > 0 ? key->values[0] : nullptr;
}

bool readDate(const StnzT* stanza, const char* keyword, ScheduleArgsO* s) {
    const char* text = firstValue(stanza, keyword);
    long year = 0, month = 0, day = 0;
    // The fields are assigned only when all three numbers were found, so a damaged date doesn't
    // leave a mixture of old and new parts.
    if (text == nullptr || sscanf(text, "%ld-%ld-%ld", &year, &month, &day) != 3)
        return false;
    s->year = int32_t(year);
    s->month = int32_t(month);
    s->day = int32_t(day);
    return true;
}

void readWeeksAndDays(const StnzT* stanza, ScheduleArgsO* s) {
    // Flags are only ever switched on here, so the schedule should come in with its week and day
    // flags clear.
    if (const StnzKeyT* weeks = keyOf(stanza, "Weeks Of Month"))
        for (int32_t i = 0; i < weeks->valueCount; i++) {
            long n = 0;
            // The number 5 is accepted too and sets the same slot as "Last", though the writer
            // uses the word.
            if (readNumber(weeks->values[i], 1, 5, &n))
                s->weeks[n - 1] = 1;
            else if (weeks->values[i] != nullptr && strcmp(weeks->values[i], "Last") == 0)
                s->weeks[4] = 1;
        }
    if (const StnzKeyT* days = keyOf(stanza, "Days Of Week"))
        for (int32_t i = 0; i < days->valueCount; i++) {
            int32_t day = indexOf(kDayNames, days->values[i]);
            // Names that aren't in the table are skipped without failing the read.
            if (day >= 0)
                s->days[day] = 1;
        }
}

void readMonthDays(const StnzT* stanza, ScheduleArgsO* s) {
    if (const StnzKeyT* days = keyOf(stanza, "Days Of Month"))
        for (int32_t i = 0; i < days->valueCount; i++) {
            long n = 0;
            // Day numbers count from 1 and flags from 0, so "31" sets slot 30. "Last" has its own
            // field, because the last day differs from month to month.
            if (readNumber(days->values[i], 1, 31, &n))
                s->monthDays[n - 1] = 1;
            else if (days->values[i] != nullptr && strcmp(days->values[i], "Last") == 0)
                s->lastDay = 1;
        }
}

void readPeriod(const StnzT* stanza, ScheduleArgsO* s) {
    const StnzKeyT* period = keyOf(stanza, "Repeat Period");
    long count = 0;
    // The bounds are those of a 32-bit integer, as the count is narrowed afterwards. The lower one
    // is written as a subtraction because its digits alone don't fit a 32-bit long. If the count
    // can't be read, count and unit are both left alone.
    if (period == nullptr || period->valueCount < 1 ||
        !readNumber(period->values[0], -2147483647L - 1, 2147483647L, &count))
        return;
    // "3" with "Weeks" gives three weeks, while "2" with no second value gives two years. A second
    // value that isn't a unit name gives hours.
    s->count = int32_t(count);
    /* A count without a unit is how yearly periods were once stored. */
    s->unit = period->valueCount >= 2 && period->values[1] != nullptr ? unitFromName(period->values[1])
                                                                      : JOB_UNIT_YEARS;
}

void readMethod(const StnzT* stanza, ScheduleArgsO* s) {
    int32_t method = indexOf(kMethodNames, firstValue(stanza, "Repeat Method"));
    // An unknown or missing method leaves the schedule's method and its details as they were.
    if (method < 0)
        return;
    s->method = method;
    switch (method) {
    case JOB_REPEAT_DAYS_OF_WEEK:
        readWeeksAndDays(stanza, s);
        break;
    case JOB_REPEAT_DAYS_OF_MONTH:
        readMonthDays(stanza, s);
        break;
    case JOB_REPEAT_EVERY:
        readPeriod(stanza, s);
        break;
    case JOB_REPEAT_SPECIFIED_DATE:
        readDate(stanza, "Specified Date", s);
        break;
    default:
        break;
    }
}

bool readExtensions(const StnzT* stanza, ScheduleArgsO* s) {
    bool present = false;
    // Only the presence of the key matters here; the value is read as an integer below, with 0 as
    // the default.
    firstValue(stanza, "Job Retries", &present);
    if (present) {
        auto* retry = NewOf(ScheduleRetryExtO, SCHEDULE_RETRY_EXT);
        if (retry == nullptr)
            return false;
        StnzGetInteger(stanza, "Job Retries", 0, &retry->retries);
        StnzGetInteger(stanza, "Retry Delay", 0, &retry->delay);
        int32_t ok = ListSetExtensionItem(&s->extensions, retry);
        // Drops the reference made here whether or not the list took the item, so this must come
        // before the early return.
        ObjRelease(&retry);
        if (!ok)
            return false;
    }
    // The flag is overwritten by this call, so the answer for the retry key doesn't carry over.
    firstValue(stanza, "Job Priority", &present);
    if (present) {
        auto* priority = NewOf(SchedulePriorityExtO, SCHEDULE_PRIORITY_EXT);
        if (priority == nullptr)
            return false;
        StnzGetInteger(stanza, "Job Priority", 0, &priority->priority);
        int32_t ok = ListSetExtensionItem(&s->extensions, priority);
        ObjRelease(&priority);
        if (!ok)
            return false;
    }
    return true;
}

/* ---- The options stanza ---- */

bool buildOptions(StnzT** stanza, const AdvOptionsO* o) {
    // These four are written even when false. Archive isn't a flag in the object but the value 1
    // of its kind.
    if (!StnzSetKeywordFromBoolean(stanza, "Network Compression", o->compression, 0) ||
        !StnzSetKeywordFromBoolean(stanza, "Migrate", o->migrate, 0) ||
        !StnzSetKeywordFromBoolean(stanza, "Duplicate", o->duplicate, 0) ||
        !StnzSetKeywordFromBoolean(stanza, "Archive", o->kind == 1, 0))
        return false;
    if (o->byTime && !KeyBuilder("Keep For").add(long(o->keepCount)).add(unitName(o->keepUnit)).into(stanza))
        return false;
    if (o->byGenerations && !StnzSetKeywordFromInteger(stanza, "Generations", o->generations, 0))
        return false;
    // Here the absence of the key carries the information: the reader takes a missing key to mean
    // that the duplicate is kept as long as the backup.
    if (!o->dupAsLongAsBackup && !KeyBuilder("Keep Duplicate For")
                                      .add(long(o->dupKeepCount))
                                      .add(unitName(o->dupKeepUnit))
                                      .into(stanza))
        return false;
    const struct {
        const char* keyword;
        const char* text;
    } events[] = {{"Event Success", o->eventSuccess},
                  {"Event Warning", o->eventWarning},
                  {"Event Failure", o->eventFailure}};
    // Empty texts get no key, so null and empty both read back as not set.
    for (const auto& event : events)
        if (hvjobs::HasText(event.text) && !StnzSetKeywordFromString(stanza, event.keyword, event.text, 0))
            return false;
    const struct {
        const char* keyword;
        int32_t flag;
    } deletes[] = {{"Delete Always", o->deleteAlways},
                   {"Delete If No Errors", o->deleteIfNoErrors},
                   {"Delete On Success", o->deleteOnSuccess}};
    // Only the exact value 1 is written. A missing key reads as false, so leaving it out loses
    // nothing.
    for (const auto& flag : deletes)
        if (flag.flag == 1 && !StnzSetKeywordFromBoolean(stanza, flag.keyword, 1, 0))
            return false;
    auto* life = static_cast<BackupIndexLifeExtO*>(FindExt(o->extensions, BACKUP_INDEX_LIFE_EXT_MAGIC));
    // The extension alone isn't enough; its set flag must be on. The unit is a plain choice of
    // years or days, not the unit table.
    if (life != nullptr && life->set &&
        !KeyBuilder("Index Life").add(long(life->count)).add(life->years ? "Years" : "Days").into(stanza))
        return false;
    auto* latest = static_cast<RestoreLatestExtO*>(FindExt(o->extensions, RESTORE_LATEST_EXT_MAGIC));
    if (latest != nullptr && latest->latest && !StnzSetKeywordFromBoolean(stanza, "Restore Latest", 1, 0))
        return false;
    return true;
}

bool readTextKey(const StnzT* stanza, const char* keyword, char*& field) {
    char* text = nullptr;
    StnzGetString(stanza, keyword, nullptr, &text);
    // The old text is freed before the new pointer is stored. The default is null, so a missing
    // key clears the field instead of keeping what it held.
    if (field != nullptr)
        MemFree(&field);
    field = text;
    return true;
}

bool readOptionExtensions(const StnzT* stanza, AdvOptionsO* o) {
    const StnzKeyT* life = keyOf(stanza, "Index Life");
    long count = 0;
    // A count of zero or an unreadable one means that no index life is set, and no extension is
    // made.
    if (life != nullptr && life->valueCount >= 1 &&
        readNumber(life->values[0], -2147483647L - 1, 2147483647L, &count) && count != 0) {
        auto* ext = NewOf(BackupIndexLifeExtO, BACKUP_INDEX_LIFE_EXT);
        if (ext == nullptr)
            return false;
        ext->set = 1;
        ext->count = int32_t(count);
        // Any unit other than "Years", or none, is taken as days. "2" with "Years" is two years,
        // and "2" alone is two days.
        ext->years =
            life->valueCount >= 2 && life->values[1] != nullptr && strcmp(life->values[1], "Years") == 0;
        int32_t ok = ListSetExtensionItem(&o->extensions, ext);
        ObjRelease(&ext);
        if (!ok)
            return false;
    }
    int32_t latest = 0;
    StnzGetBoolean(stanza, "Restore Latest", 0, &latest);
    // The extension is made only for a true value, so a stored false and a missing key end up the
    // same.
    if (latest) {
        auto* ext = NewOf(RestoreLatestExtO, RESTORE_LATEST_EXT);
        if (ext == nullptr)
            return false;
        ext->latest = 1;
        int32_t ok = ListSetExtensionItem(&o->extensions, ext);
        ObjRelease(&ext);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

extern "C" {

/* JobCreateScheduleStanza - the "Schedule" stanza of a schedule */
int32_t JobCreateScheduleStanza(StnzT** out, ScheduleArgsO* schedule) {
    if (out == nullptr || !ObjCheckType(schedule, SCHEDULE_ARGS_MAGIC))
        return 0;
    ScopedStanza stanza;
    // The stanza stays in the scoped holder until both steps succeed; a half-built one is released
    // on return.
    if (!StnzCreate(&stanza.p, nullptr, "Schedule", 8) || !buildSchedule(&stanza.p, schedule))
        return 0;
    *out = stanza.take();
    return 1;
}

/* JobCreateImmediateScheduleStanza - a "Schedule" stanza that runs at once */
int32_t JobCreateImmediateScheduleStanza(StnzT** out) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Creating stanza to run immediately");
    ScopedStanza stanza;
    // This stanza has no run time or start date. When it is read back, the missing date becomes 1
    // January 2003 by the default in JobReadScheduleStanza.
    if (out == nullptr || !StnzCreate(&stanza.p, nullptr, "Schedule", 1) ||
        !StnzSetKeywordFromString(&stanza.p, "Schedule Type", "Immediate", 0))
        return 0;
    *out = stanza.take();
    return 1;
}

/* JobReadScheduleStanza - fills a schedule from its stanza */
int32_t JobReadScheduleStanza(ScheduleArgsO* schedule, const StnzT* stanza, JobDescriptionO* description) {
    if (!ObjCheckType(schedule, SCHEDULE_ARGS_MAGIC) || stanza == nullptr)
        return 0;
    // An unknown type name leaves the type as it was and doesn't stop the read. The 0 results come
    // from a wrong schedule object, a null stanza, or an extension that couldn't be stored.
    int32_t type = indexOf(kTypeNames, firstValue(stanza, "Schedule Type"));
    if (type >= 0)
        schedule->type = type;
    /* The description keeps the schedule's carried text in its schedule-text field. */
    if (ObjCheckType(description, JOB_DESCRIPTION_MAGIC))
        hvjobs::SetText(schedule->text, description->scheduleText);
    long hour = 0, minute = 0;
    const char* runAt = firstValue(stanza, "Run At");
    // Hour and minute are taken together or not at all, so "9" alone changes neither.
    if (runAt != nullptr && sscanf(runAt, "%ld:%ld", &hour, &minute) == 2) {
        schedule->hour = int32_t(hour);
        schedule->minute = int32_t(minute);
    }
    bool present = false;
    firstValue(stanza, "Start Date", &present);
    // The default date is for a missing key only. A key that is there but can't be parsed leaves
    // the schedule's own date in place.
    if (!present) {
        schedule->year = 2003;
        schedule->month = 1;
        schedule->day = 1;
    } else {
        readDate(stanza, "Start Date", schedule);
    }
    readMethod(stanza, schedule);
    return readExtensions(stanza, schedule) ? 1 : 0;
}

/* JobCreateOptionsStanza - the "Phase Options" stanza of advanced options */
int32_t JobCreateOptionsStanza(StnzT** out, AdvOptionsO* options) {
    // Both converters pass their options without testing for null, so this check also covers a
    // form that has no inline options; a trace and a 0 result are all that follows.
    if (out == nullptr || !ObjCheckType(options, ADVOPTIONS_MAGIC)) {
        ModuleTrace(2, 0, TRACE_LIBNORMAL, "Incorrect object passed to CreateOptionsStanza");
        return 0;
    }
    ScopedStanza stanza;
    if (!StnzCreate(&stanza.p, nullptr, "Phase Options", 8) || !buildOptions(&stanza.p, options))
        return 0;
    *out = stanza.take();
    return 1;
}

/* JobReadOptionsStanza - fills advanced options from a "Phase Options" stanza */
int32_t JobReadOptionsStanza(AdvOptionsO* o, const StnzT* stanza) {
    if (!ObjCheckType(o, ADVOPTIONS_MAGIC) || stanza == nullptr)
        return 0;
    StnzGetBoolean(stanza, "Network Compression", 0, &o->compression);
    StnzGetBoolean(stanza, "Migrate", 0, &o->migrate);
    StnzGetBoolean(stanza, "Duplicate", 0, &o->duplicate);
    // Read into a local first, because the object stores a kind and not a flag.
    int32_t archive = 0;
    StnzGetBoolean(stanza, "Archive", 0, &archive);
    o->kind = archive ? 1 : 0;
    const StnzKeyT* keep = keyOf(stanza, "Keep For");
    if (keep != nullptr) {
        long count = 0;
        // The key's presence alone turns on retention by time, even if its count can't be read.
        // "30" with "Days" gives 30 days; "30" without a unit gives 30 hours.
        o->byTime = 1;
        if (keep->valueCount >= 1 && readNumber(keep->values[0], -2147483647L - 1, 2147483647L, &count))
            o->keepCount = int32_t(count);
        o->keepUnit = unitFromName(keep->valueCount >= 2 ? keep->values[1] : nullptr);
    } else {
        // Gives the unit a usable default while retention by time keeps whatever setting the
        // object came with.
        o->keepUnit = JOB_UNIT_DAYS;
    }
    bool present = false;
    firstValue(stanza, "Generations", &present);
    if (present) {
        StnzGetInteger(stanza, "Generations", 0, &o->generations);
        // A stored zero turns retention by generations off, though the key is present.
        o->byGenerations = o->generations != 0;
    }
    const StnzKeyT* dupKeep = keyOf(stanza, "Keep Duplicate For");
    if (dupKeep != nullptr) {
        long count = 0;
        // This branch sets the period but doesn't touch the as-long-as-backup flag, so the options
        // should come in with that flag clear.
        if (dupKeep->valueCount >= 1 && readNumber(dupKeep->values[0], -2147483647L - 1, 2147483647L, &count))
            o->dupKeepCount = int32_t(count);
        o->dupKeepUnit = unitFromName(dupKeep->valueCount >= 2 ? dupKeep->values[1] : nullptr);
    } else {
        o->dupAsLongAsBackup = 1;
        o->dupKeepUnit = JOB_UNIT_DAYS;
    }
    // The three texts are replaced whether or not their keys exist, so texts left from earlier
    // don't survive the read.
    readTextKey(stanza, "Event Success", o->eventSuccess);
    readTextKey(stanza, "Event Warning", o->eventWarning);
    readTextKey(stanza, "Event Failure", o->eventFailure);
    StnzGetBoolean(stanza, "Delete Always", 0, &o->deleteAlways);
    StnzGetBoolean(stanza, "Delete If No Errors", 0, &o->deleteIfNoErrors);
    StnzGetBoolean(stanza, "Delete On Success", 0, &o->deleteOnSuccess);
    // The one step after the opening checks that can make the read fail; by then the plain fields
    // have already been filled.
    return readOptionExtensions(stanza, o) ? 1 : 0;
}

} // extern "C"
