// The "Schedule" and "Phase Options" stanzas: file vectors against fixtures, start dates against
// GNU date, and round trips of random schedules and options.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/stnzfile.h"
#include "hvtest.h"
#include "jobtest.h"
#include "jobutil.h"

namespace {

using jobtest::firstValue;
using jobtest::str;

class JobStanza : public jobtest::JobTest {};

// The caller owns the object and must hand it to ObjRelease. Only type and method are set here;
// each test fills in the other fields it relies on.
ScheduleArgsO* schedule(int32_t type, int32_t method) {
    auto* s = MAKE(ScheduleArgsO, SCHEDULE_ARGS);
    s->type = type;
    s->method = method;
    return s;
}

/* The stanza as the stanza-file writer puts it into a new file. */
std::string fileText(const StnzT* stanza) {
    // The temporary home lives until the function returns, so the file is read back into the
    // result before its directory goes. The stanza is not released here and stays with the caller.
    hvtest::TempHome home;
    std::string path = home.file("stanza.cfg");
    EXPECT_EQ(StnzAddStanzaToFile(stanza, path.c_str()), 1);
    return hvtest::ReadFile(path);
}

std::string fixture(const char* name) {
    return hvtest::ReadFile(std::string(HV_JOBS_FIXTURES) + "/" + name);
}

// Builds the stanza, takes its file text and releases the stanza, but leaves the schedule to the
// caller, so one schedule can be written and then used again. Failures are reported with EXPECT
// because the ASSERT macros only work in functions returning void; a missing stanza gives an empty
// text, and the test goes on.
std::string scheduleFile(ScheduleArgsO* s) {
    StnzT* stanza = nullptr;
    EXPECT_EQ(JobCreateScheduleStanza(&stanza, s), 1);
    std::string text = stanza != nullptr ? fileText(stanza) : "";
    StnzRelease(&stanza);
    return text;
}

TEST_F(JobStanza, ScheduleVectorsMatchTheirFixtures) {
    // Every 2 weeks, starting 2007-3-5 at 22:05. The single-digit month, day and minute make the
    // fixture pin down how short numbers are padded.
    ScheduleArgsO* repeating = schedule(JOB_SCHEDULE_REPEATING, JOB_REPEAT_EVERY);
    repeating->hour = 22;
    repeating->minute = 5;
    repeating->year = 2007;
    repeating->month = 3;
    repeating->day = 5;
    repeating->count = 2;
    repeating->unit = JOB_UNIT_WEEKS;
    EXPECT_EQ(scheduleFile(repeating), fixture("repeating.cfg"));

    /* An immediate schedule never says how it repeats, whatever its method field holds. */
    ScheduleArgsO* immediate = schedule(JOB_SCHEDULE_IMMEDIATE, JOB_REPEAT_EVERY);
    immediate->year = 2024;
    immediate->month = 12;
    immediate->day = 31;
    EXPECT_EQ(scheduleFile(immediate), fixture("immediate.cfg"));
    StnzT* minimal = nullptr;
    ASSERT_EQ(JobCreateImmediateScheduleStanza(&minimal), 1);
    EXPECT_EQ(fileText(minimal), fixture("immediate-minimal.cfg"));
    StnzRelease(&minimal);

    /* Days of week with nothing flagged: both keys, neither with a value. */
    ScheduleArgsO* weekly = schedule(JOB_SCHEDULE_ONCE, JOB_REPEAT_DAYS_OF_WEEK);
    weekly->year = 2010;
    weekly->month = 10;
    weekly->day = 10;
    EXPECT_EQ(scheduleFile(weekly), fixture("days-of-week-empty.cfg"));

    /* A yearly period names its unit like every other period. */
    ScheduleArgsO* yearly = schedule(JOB_SCHEDULE_REPEATING, JOB_REPEAT_EVERY);
    yearly->year = 2030;
    yearly->month = 1;
    yearly->day = 15;
    yearly->count = 3;
    yearly->unit = JOB_UNIT_YEARS;
    EXPECT_EQ(scheduleFile(yearly), fixture("yearly.cfg"));

    // ObjRelease gets the address of the loop's copy of each pointer, so the four named pointers
    // still hold their old values afterwards and must not be used again.
    for (ScheduleArgsO* s : {repeating, immediate, weekly, yearly})
        ObjRelease(&s);
}

TEST_F(JobStanza, WeeksValueFiveIsTheLastWeekAndIsWrittenBackAsLast) {
    StnzT* stored = nullptr;
    StnzCreate(&stored, nullptr, "Schedule", 4);
    StnzSetKeywordFromString(&stored, "Schedule Type", "Repeating", 0);
    // The day is padded with a space, not a zero, which is the same form the start date test
    // expects from the writer.
    StnzSetKeywordFromString(&stored, "Start Date", "2012-11- 2", 0);
    StnzSetKeywordFromString(&stored, "Repeat Method", "Days Of Week", 0);
    StnzKeyT* weeks = nullptr;
    StnzCreateKey(&weeks, "Weeks Of Month", 2);
    // Week values count from 1 and the weeks array from 0, so "2" lands in weeks[1] and "5" in
    // weeks[4].
    StnzAddValueToKey(&weeks, "2");
    StnzAddValueToKey(&weeks, "5");
    StnzAddKeyToStanza(&stored, &weeks);
    StnzSetKeywordFromString(&stored, "Days Of Week", "Monday", 0);
    ScheduleArgsO* s = schedule(0, 0);
    ASSERT_EQ(JobReadScheduleStanza(s, stored, nullptr), 1);
    EXPECT_EQ(s->weeks[1], 1);
    EXPECT_EQ(s->weeks[4], 1);
    // The schedule just read is written out again, so the fixture shows the stored "5" coming back
    // in its other spelling.
    EXPECT_EQ(scheduleFile(s), fixture("last-week.cfg"));
    StnzRelease(&stored);
    ObjRelease(&s);
}

// Each case lists the keys to store and the field values expected after reading. The numbers
// follow the order type, year, month, day, unit, count.
TEST_F(JobStanza, ReadingFillsOnlyWhatTheStanzaSays) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> keys;
        int type, year, month, day, unit, count;
    };
    /* Start from a schedule that already holds values, to see which the stanza changes. */
    const std::vector<Case> cases = {
        {"no start date reads as 2003-1-1", {{"Schedule Type", "Once"}}, 1, 2003, 1, 1, 1, 7},
        {"an unknown type leaves the type",
         {{"Schedule Type", "Sometimes"}, {"Start Date", "1999-12-31"}},
         2,
         1999,
         12,
         31,
         1,
         7},
        {"a count with no unit name is a yearly period (the form yearly periods were stored in)",
         {{"Repeat Method", "Every"}, {"Repeat Period", "3"}},
         2,
         2003,
         1,
         1,
         JOB_UNIT_YEARS,
         3},
        {"a unit name outside the five reads as hours",
         {{"Repeat Method", "Every"}, {"Repeat Period", "4,Fortnights"}},
         2,
         2003,
         1,
         1,
         JOB_UNIT_HOURS,
         4},
        {"a period under another method is not read",
         {{"Repeat Method", "Any Day"}, {"Repeat Period", "9,Days"}},
         2,
         2003,
         1,
         1,
         1,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StnzT* stanza = nullptr;
        StnzCreate(&stanza, nullptr, "Schedule", 4);
        // The key starts null for each pair, is filled from the value string and is then handed to
        // the stanza, which is why the loop never releases it. A string such as "4,Fortnights"
        // carries two values, the count and the unit name.
        for (auto [keyword, value] : c.keys) {
            StnzKeyT* key = nullptr;
            StnzAddValues(&key, keyword, value);
            StnzAddKeyToStanza(&stanza, &key);
        }
        // These are the values a field keeps when the stanza does not set it: type 2, unit 1,
        // count 7. In the "Any Day" case the stored "9,Days" must be ignored, so the test expects
        // 1 and 7 to survive.
        ScheduleArgsO* s = schedule(JOB_SCHEDULE_REPEATING, JOB_REPEAT_EVERY);
        s->unit = 1;
        s->count = 7;
        ASSERT_EQ(JobReadScheduleStanza(s, stanza, nullptr), 1);
        EXPECT_EQ(s->type, c.type);
        EXPECT_EQ(s->year, c.year);
        EXPECT_EQ(s->month, c.month);
        EXPECT_EQ(s->day, c.day);
        EXPECT_EQ(s->unit, c.unit);
        EXPECT_EQ(s->count, c.count);
        StnzRelease(&stanza);
        ObjRelease(&s);
    }
    // A missing stanza and an object of the wrong kind must both be refused with 0. The cast only
    // gets the options object past the compiler; the reader has to notice at run time what it was
    // given.
    ScheduleArgsO* s = schedule(0, 0);
    EXPECT_EQ(JobReadScheduleStanza(s, nullptr, nullptr), 0);
    StnzT* stanza = nullptr;
    StnzCreate(&stanza, nullptr, "Schedule", 1);
    AdvOptionsO* wrong = MAKE(AdvOptionsO, ADVOPTIONS);
    EXPECT_EQ(JobReadScheduleStanza(reinterpret_cast<ScheduleArgsO*>(wrong), stanza, nullptr), 0);
    StnzRelease(&stanza);
    ObjRelease(&wrong);
    ObjRelease(&s);
}

TEST_F(JobStanza, StartDatesMatchGnuDateForEveryDayFrom1990To2037) {
    hvtest::TempHome home;
    std::string days = home.file("days.txt");
    std::ostringstream iso;
    std::vector<std::string> written;
    // With this repeat method the stanza carries the date twice, under "Start Date" and "Specified
    // Date", so one pass over the days checks both keys.
    ScheduleArgsO* s = schedule(JOB_SCHEDULE_ONCE, JOB_REPEAT_SPECIFIED_DATE);
    static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int year = 1990; year <= 2037; year++)
        for (int month = 1; month <= 12; month++) {
            // In this range every fourth year is a leap year, 2000 included, because it divides by
            // 400.
            bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            int last = kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
            for (int day = 1; day <= last; day++) {
                s->year = year;
                s->month = month;
                s->day = day;
                StnzT* stanza = nullptr;
                ASSERT_EQ(JobCreateScheduleStanza(&stanza, s), 1);
                // The text is kept as a string of its own before the stanza is released, since the
                // comparison with date happens only after all days are written.
                written.push_back(str(firstValue(stanza, "Start Date")));
                EXPECT_EQ(str(firstValue(stanza, "Specified Date")), written.back());
                StnzRelease(&stanza);
                char line[48];
                snprintf(line, sizeof line, "%04d-%02d-%02d\n", year, month, day);
                iso << line;
            }
        }
    ObjRelease(&s);
    hvtest::WriteFile(days, iso.str());
    // One run of date converts the whole file, giving one output line per input line in the same
    // order, so line i belongs to written[i]. The underscore in the format pads with a space:
    // 2012-11-02 becomes "2012-11- 2". UTC matters because a bare date means midnight, and in
    // zones where a clock change skips midnight date would reject that day.
    hvtest::RunResult run = hvtest::RunProgram("/usr/bin/date", {"-f", days, "+%Y-%_m-%_d"}, {{"TZ", "UTC"}});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream expected(run.out);
    std::string line;
    size_t i = 0;
    for (; std::getline(expected, line); i++) {
        // Stops before indexing past the end if date prints more lines than were written; the
        // count check after the loop catches too few.
        ASSERT_LT(i, written.size());
        ASSERT_EQ(written[i], line) << "day " << i;
    }
    EXPECT_EQ(i, written.size());
    EXPECT_EQ(written.size(), 17532u); /* 48 years, 12 of them leap */
}

/* ---- Round trips ---- */

struct Random {
    // The fixed seed gives a test the same values on every run, so a failing round can be repeated
    // by its index. Adding or moving a draw changes all the values drawn after it.
    std::mt19937 engine{20070305};
    // The bound is included: upTo(3) gives 0, 1, 2 or 3. n must not be negative, since -1 would
    // make the divisor zero.
    int upTo(int n) { return int(engine() % uint32_t(n + 1)); }
    bool flip() { return upTo(1) == 1; }
    // Null about half the time, otherwise a fresh copy such as "ok-417", so both absent and
    // present texts go through the round trip.
    char* textOrNull(const char* stem) {
        if (flip())
            return nullptr;
        return jobtest::dup((std::string(stem) + std::to_string(upTo(999))).c_str());
    }
};

// Creates an extension, puts it in the list and drops the creator's own reference, leaving the
// list to keep it alive. The pointer is saved first because ObjRelease works on the variable
// itself. The result is for filling in fields only: it must not be released and is good only as
// long as the list is.
template <typename T> T* ext(uint32_t magic, const char* format, ListO** list) {
    T* item = jobtest::make<T>(magic, format);
    T* held = item;
    ListSetExtensionItem(list, item);
    ObjRelease(&item);
    return held; /* held by the list */
}

// Draws types and methods independently, so it also yields methods on schedules that do not
// repeat, which the comparison must allow for. Days stop at 28 so that every month and year drawn
// makes a real date, and the count is never 0.
ScheduleArgsO* randomSchedule(Random& r) {
    ScheduleArgsO* s = schedule(r.upTo(3), r.upTo(5));
    s->hour = r.upTo(23);
    s->minute = r.upTo(59);
    s->year = 1990 + r.upTo(47);
    s->month = 1 + r.upTo(11);
    s->day = 1 + r.upTo(27);
    s->unit = r.upTo(4);
    s->count = 1 + r.upTo(500);
    for (char& b : s->weeks)
        b = r.upTo(3) == 0;
    for (char& b : s->days)
        b = r.flip();
    for (char& b : s->monthDays)
        b = r.upTo(4) == 0;
    // The loops above fill the whole arrays, so the spare slots are cleared again. That leaves 5
    // weeks, 7 days and 31 days of the month, the same lengths expectSameSchedule compares.
    s->weeks[5] = s->weeks[6] = s->weeks[7] = 0; /* not used */
    s->days[7] = 0;
    s->monthDays[31] = 0;
    s->lastDay = r.flip();
    s->text = r.textOrNull("text ");
    // Each extension is drawn separately, so schedules with neither, either one or both occur.
    if (r.flip()) {
        auto* retry =
            ext<ScheduleRetryExtO>(SCHEDULE_RETRY_EXT_MAGIC, SCHEDULE_RETRY_EXT_FORMAT, &s->extensions);
        retry->retries = r.upTo(10);
        retry->delay = r.upTo(3600);
    }
    if (r.flip())
        ext<SchedulePriorityExtO>(SCHEDULE_PRIORITY_EXT_MAGIC, SCHEDULE_PRIORITY_EXT_FORMAT, &s->extensions)
            ->priority = r.upTo(100);
    return s;
}

// Takes the original first and the copy read back second; the order matters, because only the
// original decides which fields should have survived. Date, time and text are always compared,
// while repeat details count only under the method that uses them.
void expectSameSchedule(const ScheduleArgsO* a, const ScheduleArgsO* b) {
    EXPECT_EQ(a->type, b->type);
    EXPECT_EQ(a->hour, b->hour);
    EXPECT_EQ(a->minute, b->minute);
    EXPECT_EQ(a->year, b->year);
    EXPECT_EQ(a->month, b->month);
    EXPECT_EQ(a->day, b->day);
    EXPECT_EQ(str(a->text), str(b->text));
    bool repeats = a->type == JOB_SCHEDULE_ONCE || a->type == JOB_SCHEDULE_REPEATING;
    // For a type that does not repeat, the method is not carried: type 3 with method 5 must come
    // back with method 0.
    EXPECT_EQ(b->method, repeats ? a->method : 0);
    if (repeats && a->method == JOB_REPEAT_DAYS_OF_WEEK) {
        EXPECT_EQ(memcmp(a->weeks, b->weeks, 5), 0);
        EXPECT_EQ(memcmp(a->days, b->days, 7), 0);
    }
    if (repeats && a->method == JOB_REPEAT_DAYS_OF_MONTH) {
        EXPECT_EQ(memcmp(a->monthDays, b->monthDays, 31), 0);
        EXPECT_EQ(a->lastDay, b->lastDay);
    }
    if (repeats && a->method == JOB_REPEAT_EVERY) {
        EXPECT_EQ(a->unit, b->unit);
        EXPECT_EQ(a->count, b->count);
    }
    auto* retryA = static_cast<ScheduleRetryExtO*>(hvjobs::FindExt(a->extensions, SCHEDULE_RETRY_EXT_MAGIC));
    auto* retryB = static_cast<ScheduleRetryExtO*>(hvjobs::FindExt(b->extensions, SCHEDULE_RETRY_EXT_MAGIC));
    // Both or neither must be present, which also protects the dereferences below. A failed ASSERT
    // leaves only this helper, so the calling loop has to test HasFatalFailure to stop.
    ASSERT_EQ(retryA == nullptr, retryB == nullptr);
    if (retryA != nullptr) {
        EXPECT_EQ(retryA->retries, retryB->retries);
        EXPECT_EQ(retryA->delay, retryB->delay);
    }
    auto* prioA =
        static_cast<SchedulePriorityExtO*>(hvjobs::FindExt(a->extensions, SCHEDULE_PRIORITY_EXT_MAGIC));
    auto* prioB =
        static_cast<SchedulePriorityExtO*>(hvjobs::FindExt(b->extensions, SCHEDULE_PRIORITY_EXT_MAGIC));
    ASSERT_EQ(prioA == nullptr, prioB == nullptr);
    if (prioA != nullptr) {
        EXPECT_EQ(prioA->priority, prioB->priority);
    }
}

TEST_F(JobStanza, RandomSchedulesReadBackEqual) {
    Random r;
    int yearly = 0;
    for (int i = 0; i < 4000 && !HasFatalFailure(); i++) {
        SCOPED_TRACE(i);
        ScheduleArgsO* s = randomSchedule(r);
        /* The carried text travels in the job description beside the stanza. */
        auto* description = MAKE(JobDescriptionO, JOB_DESCRIPTION);
        // The description gets its own copy of the text, because it and the schedule are released
        // separately.
        description->scheduleText = jobtest::dup(s->text);
        StnzT* stanza = nullptr;
        ASSERT_EQ(JobCreateScheduleStanza(&stanza, s), 1);
        ScheduleArgsO* back = schedule(0, 0);
        ASSERT_EQ(JobReadScheduleStanza(back, stanza, description), 1);
        expectSameSchedule(s, back);
        // Types run from 0 to 3, so type % 3 != 0 picks 1 and 2, the two that repeat.
        yearly += s->method == JOB_REPEAT_EVERY && s->unit == JOB_UNIT_YEARS && s->type % 3 != 0;
        StnzRelease(&stanza);
        ObjRelease(&back);
        ObjRelease(&description);
        ObjRelease(&s);
    }
    // Makes sure the draw really covered yearly periods. About 4000 x 1/2 x 1/6 x 1/5, or 67, are
    // expected, so a zero means the generator has changed.
    EXPECT_GT(yearly, 0);
}

AdvOptionsO* randomOptions(Random& r) {
    auto* o = MAKE(AdvOptionsO, ADVOPTIONS);
    o->kind = r.upTo(2);
    o->byGenerations = r.flip();
    // Kept at 0 when generations are off, because expectSameOptions compares this number without
    // looking at the flag.
    o->generations = o->byGenerations ? 1 + r.upTo(50) : 0;
    o->byTime = r.flip();
    // Unit and count are drawn even when byTime is off, to show that such leftovers do not reach
    // the copy.
    o->keepUnit = r.upTo(4);
    o->keepCount = r.upTo(400);
    o->compression = r.flip();
    o->migrate = r.flip();
    o->duplicate = r.flip();
    o->dupAsLongAsBackup = r.flip();
    o->dupKeepUnit = r.upTo(4);
    o->dupKeepCount = r.upTo(400);
    o->eventSuccess = r.textOrNull("ok-");
    o->eventWarning = r.textOrNull("warn-");
    o->eventFailure = r.textOrNull("fail-");
    o->deleteAlways = r.flip();
    o->deleteIfNoErrors = r.flip();
    o->deleteOnSuccess = r.flip();
    if (r.flip()) {
        auto* life = ext<BackupIndexLifeExtO>(BACKUP_INDEX_LIFE_EXT_MAGIC, BACKUP_INDEX_LIFE_EXT_FORMAT,
                                              &o->extensions);
        // Set in three draws out of four, and the count may be 0, so extensions that should not be
        // carried turn up as well.
        life->set = r.upTo(3) != 0;
        life->count = r.upTo(30);
        life->years = r.flip();
    }
    if (r.flip())
        ext<RestoreLatestExtO>(RESTORE_LATEST_EXT_MAGIC, RESTORE_LATEST_EXT_FORMAT, &o->extensions)->latest =
            r.flip();
    return o;
}

// The original comes first and the copy second, as with schedules. Several fields are expected to
// change on the way, so the checks state what the copy should hold rather than plain equality.
void expectSameOptions(const AdvOptionsO* a, const AdvOptionsO* b) {
    EXPECT_EQ(a->compression, b->compression);
    EXPECT_EQ(a->migrate, b->migrate);
    EXPECT_EQ(a->duplicate, b->duplicate);
    // Only kind 1 survives; an original of kind 2 reads back as 0.
    EXPECT_EQ(a->kind == 1 ? 1 : 0, b->kind);
    EXPECT_EQ(a->byTime, b->byTime);
    // Without byTime the unit reads back as days whatever the original held, and the count is left
    // unchecked.
    EXPECT_EQ(b->keepUnit, a->byTime ? a->keepUnit : JOB_UNIT_DAYS);
    if (a->byTime) {
        EXPECT_EQ(a->keepCount, b->keepCount);
    }
    EXPECT_EQ(a->byGenerations, b->byGenerations);
    EXPECT_EQ(a->generations, b->generations);
    EXPECT_EQ(a->dupAsLongAsBackup, b->dupAsLongAsBackup);
    // The flag works the other way round here: the duplicate's own unit and count matter only when
    // it is not kept as long as the backup.
    EXPECT_EQ(b->dupKeepUnit, a->dupAsLongAsBackup ? JOB_UNIT_DAYS : a->dupKeepUnit);
    if (!a->dupAsLongAsBackup) {
        EXPECT_EQ(a->dupKeepCount, b->dupKeepCount);
    }
    EXPECT_EQ(str(a->eventSuccess), str(b->eventSuccess));
    EXPECT_EQ(str(a->eventWarning), str(b->eventWarning));
    EXPECT_EQ(str(a->eventFailure), str(b->eventFailure));
    EXPECT_EQ(a->deleteAlways, b->deleteAlways);
    EXPECT_EQ(a->deleteIfNoErrors, b->deleteIfNoErrors);
    EXPECT_EQ(a->deleteOnSuccess, b->deleteOnSuccess);
    auto* lifeA =
        static_cast<BackupIndexLifeExtO*>(hvjobs::FindExt(a->extensions, BACKUP_INDEX_LIFE_EXT_MAGIC));
    auto* lifeB =
        static_cast<BackupIndexLifeExtO*>(hvjobs::FindExt(b->extensions, BACKUP_INDEX_LIFE_EXT_MAGIC));
    // The extension comes back only if it was present, set and had a count other than 0. One with
    // set = 1 and count = 0 must leave no extension in the copy.
    bool lifeCarried = lifeA != nullptr && lifeA->set && lifeA->count != 0;
    ASSERT_EQ(lifeB != nullptr, lifeCarried);
    if (lifeCarried) {
        EXPECT_EQ(lifeB->set, 1);
        EXPECT_EQ(lifeA->count, lifeB->count);
        EXPECT_EQ(lifeA->years, lifeB->years);
    }
    auto* latestA = static_cast<RestoreLatestExtO*>(hvjobs::FindExt(a->extensions, RESTORE_LATEST_EXT_MAGIC));
    auto* latestB = static_cast<RestoreLatestExtO*>(hvjobs::FindExt(b->extensions, RESTORE_LATEST_EXT_MAGIC));
    // An extension whose latest is 0 reads back as no extension at all, so its presence alone
    // stands for the value.
    ASSERT_EQ(latestB != nullptr, latestA != nullptr && latestA->latest);
}

TEST_F(JobStanza, RandomOptionsReadBackEqual) {
    Random r;
    for (int i = 0; i < 4000 && !HasFatalFailure(); i++) {
        SCOPED_TRACE(i);
        AdvOptionsO* o = randomOptions(r);
        StnzT* stanza = nullptr;
        ASSERT_EQ(JobCreateOptionsStanza(&stanza, o), 1);
        AdvOptionsO* back = MAKE(AdvOptionsO, ADVOPTIONS);
        ASSERT_EQ(JobReadOptionsStanza(back, stanza), 1);
        expectSameOptions(o, back);
        StnzRelease(&stanza);
        ObjRelease(&back);
        ObjRelease(&o);
    }
}

TEST_F(JobStanza, OptionsVectorMatchesItsFixture) {
    auto* o = MAKE(AdvOptionsO, ADVOPTIONS);
    o->kind = 1;
    o->byTime = 1;
    o->keepCount = 30;
    o->keepUnit = JOB_UNIT_DAYS;
    o->byGenerations = 1;
    o->generations = 4;
    o->dupAsLongAsBackup = 0;
    o->dupKeepCount = 2;
    o->dupKeepUnit = 9; /* no such unit */
    o->compression = 1;
    o->eventFailure = jobtest::dup("Backup Failed");
    o->deleteIfNoErrors = 1;
    auto* life =
        ext<BackupIndexLifeExtO>(BACKUP_INDEX_LIFE_EXT_MAGIC, BACKUP_INDEX_LIFE_EXT_FORMAT, &o->extensions);
    life->set = 1;
    life->count = 2;
    life->years = 1;
    ext<RestoreLatestExtO>(RESTORE_LATEST_EXT_MAGIC, RESTORE_LATEST_EXT_FORMAT, &o->extensions)->latest = 1;
    StnzT* stanza = nullptr;
    ASSERT_EQ(JobCreateOptionsStanza(&stanza, o), 1);
    EXPECT_EQ(fileText(stanza), fixture("options.cfg"));
    StnzRelease(&stanza);
    /* Kept as long as the backup: no "Keep Duplicate For". */
    o->dupAsLongAsBackup = 1;
    ASSERT_EQ(JobCreateOptionsStanza(&stanza, o), 1);
    // A lookup that returns 0 is the expected result, so key never receives anything to release.
    StnzKeyT* key = nullptr;
    EXPECT_EQ(StnzGetKey(&key, stanza, "Keep Duplicate For"), 0);
    StnzRelease(&stanza);
    ObjRelease(&o);
    // A schedule passed as options must be refused, and the refusal must also leave its message in
    // the trace.
    ScheduleArgsO* wrong = schedule(0, 0);
    EXPECT_EQ(JobCreateOptionsStanza(&stanza, reinterpret_cast<AdvOptionsO*>(wrong)), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Incorrect object passed to CreateOptionsStanza"));
    ObjRelease(&wrong);
}

} // namespace
