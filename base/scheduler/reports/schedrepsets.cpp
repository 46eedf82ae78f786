/*
 * NAME
 *      schedrepsets - the five set tables of the schedule manager's reports (BackupTargets,
 *      Schedules, AdvancedOptions, Selections, SelOptions) and the field fillers that the job
 *      definitions table also uses (see schedrep.h)
 *
 * DESCRIPTION
 *      Each table's Init takes the set records of its set tables (SchedDbGetAllSets, the data
 *      in its current form); AdvancedOptions and Selections list the backup sets, then the
 *      restore sets. Contexts:
 *
 *      KIND                          FORMAT     FIELDS
 *      REP_SCHED_SETS_CONTEXT        o;o;       the sets not yet given, the set being filled
 *      REP_SCHED_DUAL_SETS_CONTEXT   o;o;o;o;   backup sets, restore sets, the backup set and
 *                                               the restore set being filled (one at a time)
 *
 *      A set's data of another kind than its table's gives Unknown for every field but the
 *      set name (a set saved by another version, for example); only the Selections table
 *      refuses it, as its callers rely on.
 */
#include <string.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/timeconv.h"
#include "hv/tracemodule.h"
#include "jobs/jobstanza.h"
#include "plugin/plgscreen.h"
#include "scheduler/schedrep.h"

// Serves five report tables from stored schedule-manager sets, one record per set. A table's Init
// loads its set lists into a context object, each GiveRecord call takes one set out of that
// context, and Exit releases the context. For each record, giveSet runs the table's filler through
// fillFields. The filler answers the set-name field first, then checks the field name and the kind
// of the data before a value is written. The fillers take plain data and a set name rather than a
// context, so they also work outside these tables. GiveRecord needs the context its own Init made,
// because the single-list and two-list contexts have different layouts and magics.
HV_TRACE_MODULE("SCHEDREP")

using namespace schedrep;

namespace {

/* REP_SCHED_SETS_CONTEXT "o;o;" */
struct SetsContextO {
    // newContext gets this struct's size together with the format constant, which has one entry
    // per member in this order. A member added, removed or moved here needs the same change in the
    // format.
    ListO* sets;   /* o: the sets not yet given */
    void* current; /* o: the set being filled */
};

/* REP_SCHED_DUAL_SETS_CONTEXT "o;o;o;o;" */
struct DualSetsContextO {
    // The same layout rule holds as for SetsContextO: four members, four format entries, in the
    // same order.
    ListO* backup;        /* o: backup sets not yet given */
    ListO* restore;       /* o: restore sets not yet given */
    void* currentBackup;  /* o */
    void* currentRestore; /* o */
};

// An empty string counts as no name, just like a null pointer, so both end up as N/A in setName.
bool named(const char* name) {
    return name != nullptr && *name != '\0';
}

/* setName - the set name, N/A when there is none */
void setName(RepRecordFieldO* value, const char* name) {
    if (named(name))
        setText(value, name);
    else
        na(value);
}

/* extension - the first item of the kind in an extension list, or null */
template <typename T> T* extension(ListO* list, uint32_t magic) {
    // A list that fails the type check is treated as empty, so callers pass the extensions member
    // without testing it. The first match wins and later items of the same kind are ignored. The
    // result still belongs to the list and must not be released by the caller. Nothing ties T to
    // magic, so each call has to pair them correctly.
    for (ListNodeO* n = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, magic))
            return static_cast<T*>(n->item);
    return nullptr;
}

/* ---- BackupTargets ---- */

const char* const kTargetMedia[] = {nullptr, "Not grouped", "Any", "Specific ID", "Group"};

// Writes one target field, chosen by name. Three outcomes matter: a real value, N/A when another
// setting makes the field meaningless, and no write at all when a stored code is outside the known
// range, which leaves value as the caller passed it. False means the name has no branch here.
bool fillTarget(RepRecordFieldO* value, const BackupTargetO* t, const char* name) {
    auto* timeout = extension<BackupTargetMediaToExtO>(t->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC);
    if (is(name, "anydevice")) {
        setBoolean(value, t->anyDevice);
    } else if (is(name, "devicetree")) {
        // A target that accepts any device has no device choice to show, so the tree is N/A even
        // if one is stored. With neither the flag nor a tree, value is left alone.
        if (t->anyDevice)
            na(value);
        else if (t->devices != nullptr)
            setTree(value, t->devices);
    } else if (is(name, "targetmedia")) {
        // The code indexes kTargetMedia directly, and entry 0 there is null, so the range starts
        // at 1. For example, 3 gives "Specific ID" and 4 gives "Group"; these are the same codes
        // that the targetmediaid and group branches test.
        if (t->mediaChoice >= 1 && t->mediaChoice <= 4)
            setText(value, kTargetMedia[t->mediaChoice]);
    } else if (is(name, "targetmediaid")) {
        if (t->mediaChoice == 3)
            setText(value, t->label);
        else
            na(value);
    } else if (is(name, "group")) {
        if (t->mediaChoice == 4)
            setText(value, t->group);
        else
            na(value);
    } else if (is(name, "autolabel")) {
        setBoolean(value, t->autoLabel);
    } else if (is(name, "reusemedia")) {
        // Only codes 11 to 13 have a text. Any other code leaves text null and value unwritten.
        const char* text = t->reuse == 11   ? "never"
                           : t->reuse == 12 ? "any"
                           : t->reuse == 13 ? "same group"
                                            : nullptr;
        if (text != nullptr)
            setText(value, text);
    } else if (is(name, "specminspace")) {
        setBoolean(value, t->minimumSet);
    } else if (is(name, "minspace")) {
        // The size counts only while the minimum-space flag is exactly 1; a stored size with the
        // flag off is reported as N/A.
        if (t->minimumSet == 1)
            setInteger(value, t->minimumMb);
        else
            na(value);
    } else if (is(name, "protectafter")) {
        setBoolean(value, t->readOnly);
    } else if (is(name, "firstjob")) {
        setBoolean(value, t->forceFirst);
    } else if (is(name, "MediaTimeout")) {
        // A missing extension and a stored timeout of 0 are treated alike as no timeout. This
        // field is then left unwritten, while MediaTimeoutTime is set to N/A.
        if (timeout != nullptr && timeout->value != 0)
            setBoolean(value, 1);
    } else if (is(name, "MediaTimeoutTime")) {
        if (timeout != nullptr && timeout->value != 0)
            setSeconds(value, timeout->value);
        else
            na(value);
    } else {
        return false;
    }
    return true;
}

// These names must stay in step with the branches of fillTarget. A name with a branch but no entry
// here is refused before fillTarget is reached; a name listed here without a branch is accepted
// but gets no value.
const char* const kTargetFields[] = {"anydevice",       "devicetree",   "targetmedia", "targetmediaid",
                                     "group",           "autolabel",    "reusemedia",  "specminspace",
                                     "minspace",        "protectafter", "firstjob",    "MediaTimeout",
                                     "MediaTimeoutTime"};

/* knownName - the name is one of the table's */
template <size_t N> bool knownName(const char* const (&names)[N], const char* name) {
    // The array is taken by reference so that its length comes from its type; a name added to a
    // table needs no count to be changed.
    for (const char* known : names)
        if (is(name, known))
            return true;
    return false;
}

/* ---- Schedules ---- */

const char* const kScheduleTypes[] = {"immediate", "once", "repeating", "trigger"};
// Indexed by the stored method, 0 to 5, so the order is part of the data format: method 1 is "days
// of week", method 5 is "one date".
const char* const kMethods[] = {"every day", "days of week", "days of month",
                                "periodic",  "any day",      "one date"};

// Must match the branches of fillSchedule, in the same way as kTargetFields matches fillTarget.
const char* const kScheduleFields[] = {
    "schedtype",  "scheduledsystime", "scheduledtime", "scheduleddate", "method",  "repeatperiod", "trigger",
    "daysofweek", "daysofmonth",      "weeksofmonth",  "Priority",      "Retries", "RetryDelay"};

// Writes one schedule field, chosen by name. Most fields depend first on the schedule type and
// then on the repeat method; a field that does not apply to that combination is N/A. As in
// fillTarget, a type or method code outside its text table leaves value unwritten.
bool fillSchedule(RepRecordFieldO* value, const ScheduleArgsO* s, const char* name) {
    // Only once and repeating schedules carry a start date and time. For the immediate and
    // triggered types the stored hour, date and method are ignored and their fields read N/A.
    const bool timed = s->type == JOB_SCHEDULE_ONCE || s->type == JOB_SCHEDULE_REPEATING;
    auto* retry = extension<ScheduleRetryExtO>(s->extensions, SCHEDULE_RETRY_EXT_MAGIC);
    if (is(name, "schedtype")) {
        if (s->type >= 0 && s->type <= 3)
            setText(value, kScheduleTypes[s->type]);
    } else if (is(name, "scheduledsystime")) {
        // The stored parts have no seconds, so the time is built with 0 seconds. A date that
        // TimeFromBreakdown cannot convert is reported as Unknown, which keeps it apart from the
        // N/A of an untimed schedule.
        TimeBreakdownT at{};
        at.timeOfDay = {s->hour, s->minute, 0};
        at.date.year = s->year;
        at.date.month = s->month;
        at.date.day = s->day;
        TimeT when = 0;
        if (!timed)
            na(value);
        else if (TimeFromBreakdown(&when, &at) == 1)
            setInteger(value, int32_t(when));
        else
            unknown(value);
    } else if (is(name, "scheduledtime")) {
        if (timed)
            setClock(value, s->hour, s->minute, 0);
        else
            na(value);
    } else if (is(name, "scheduleddate")) {
        if (timed)
            setDate(value, s->year, s->month, s->day);
        else
            na(value);
    } else if (is(name, "method")) {
        if (!timed)
            na(value);
        else if (s->method >= 0 && s->method <= 5)
            setText(value, kMethods[s->method]);
    } else if (is(name, "repeatperiod")) {
        // A period exists only for a repeating schedule whose method is JOB_REPEAT_EVERY; a once
        // schedule gets N/A whatever its method says.
        if (s->type == JOB_SCHEDULE_REPEATING && s->method == JOB_REPEAT_EVERY) {
            // The count is written with unit 0 first, then the stored unit replaces it if it lies
            // in 0 to 4. A unit outside that range therefore shows as unit 0. The order matters,
            // because the cast below needs the RepHdwmyO that setHdwmy puts in value->value.
            setHdwmy(value, 0, s->count);
            if (s->unit >= 0 && s->unit <= 4)
                static_cast<RepHdwmyO*>(value->value)->unit = s->unit;
        } else {
            na(value);
        }
    } else if (is(name, "trigger")) {
        if (s->type == JOB_SCHEDULE_TRIGGERED)
            setText(value, s->text);
        else
            na(value);
    } else if (is(name, "daysofweek")) {
        void* made = nullptr;
        // The day flags mean something only under the days-of-week method. If the blank object
        // cannot be made, value stays unwritten.
        if (!timed || s->method != JOB_REPEAT_DAYS_OF_WEEK) {
            na(value);
        } else if (RepMakeBlankObject(&made, REP_TYPE_DAYS_IN_WEEK) == 1) {
            /* stored Sunday first; reported Monday first, Sunday last */
            auto* days = static_cast<RepDaysInWeekO*>(made);
            // Shifts the week by one day: stored index 1 (Monday) goes to 0 and stored index 6
            // (Saturday) goes to 5. Sunday, stored at 0, does not fit the shift and is placed at 6
            // separately.
            for (int i = 0; i < 6; i++)
                days->days[i] = s->days[i + 1] ? 1 : 0;
            days->days[6] = s->days[0] ? 1 : 0;
            set(value, made);
        }
    } else if (is(name, "daysofmonth")) {
        void* made = nullptr;
        if (!timed || s->method != JOB_REPEAT_DAYS_OF_MONTH) {
            na(value);
        } else if (RepMakeBlankObject(&made, REP_TYPE_DAYS_IN_MONTH) == 1) {
            auto* days = static_cast<RepDaysInMonthO*>(made);
            // Entries 0 to 30 are copied in place.
            for (int i = 0; i < 31; i++)
                days->days[i] = s->monthDays[i] ? 1 : 0;
            // The slot after the 31 days holds the separate "last day" flag, which is not tied to
            // a fixed day number.
            days->days[31] = s->lastDay == 1 ? 1 : 0;
            set(value, made);
        }
    } else if (is(name, "weeksofmonth")) {
        void* made = nullptr;
        // The weeks narrow down a days-of-week schedule, so this tests the same method as
        // daysofweek rather than one of its own.
        if (!timed || s->method != JOB_REPEAT_DAYS_OF_WEEK) {
            na(value);
        } else if (RepMakeBlankObject(&made, REP_TYPE_WEEKS_IN_MONTH) == 1) {
            auto* weeks = static_cast<RepWeeksInMonthO*>(made);
            for (int i = 0; i < 5; i++)
                weeks->weeks[i] = s->weeks[i] ? 1 : 0;
            set(value, made);
        }
    } else if (is(name, "Priority")) {
        // Priority 0 is treated as not set and gives N/A, the same as a schedule without the
        // extension.
        auto* priority = extension<SchedulePriorityExtO>(s->extensions, SCHEDULE_PRIORITY_EXT_MAGIC);
        if (priority != nullptr && priority->priority != 0)
            setInteger(value, priority->priority);
        else
            na(value);
    } else if (is(name, "Retries")) {
        // Unlike Priority, a stored 0 is shown as 0 here; N/A means that there is no retry
        // extension at all.
        if (retry != nullptr)
            setInteger(value, retry->retries);
        else
            na(value);
    } else if (is(name, "RetryDelay")) {
        // A delay has no meaning without at least one retry, so 0 retries gives N/A here although
        // Retries itself shows 0.
        if (retry != nullptr && retry->retries > 0)
            setSeconds(value, retry->delay);
        else
            na(value);
    } else {
        return false;
    }
    return true;
}

/* ---- AdvancedOptions ---- */

const char* const kOptionsFields[] = {
    "JobType",        "backuptype",    "keepfornumbacks",  "keepfortime",   "backupkeepcount",
    "keeptime",       "OfflineIndex",  "OfflineIndexTime", "compress",      "verify",
    "duplicate",      "dupschedset",   "duptargset",       "migrate",       "origlife",
    "owndiscardlife", "ownlifelength", "useprescript",     "usepostscript", "prescript",
    "prescriptarg",   "postscript",    "postscriptarg"};

/* lifeUnit - a stored life unit as a count-with-unit unit: days, weeks, else years */
int32_t lifeUnit(int32_t unit) {
    // Any unit other than 1 or 2 comes out as years, so a code outside the expected ones is not
    // detected here.
    return unit == 1 ? REP_HDWMY_DAYS : unit == 2 ? REP_HDWMY_WEEKS : REP_HDWMY_YEARS;
}

// Writes one option field, chosen by name. Backup and restore sets share AdvOptionsO, so the data
// cannot tell which it is; the caller passes restore, and fields that only a backup has then read
// N/A.
bool fillOptions(RepRecordFieldO* value, const AdvOptionsO* o, const char* name, bool restore) {
    const bool backup = !restore;
    // The duplicate's own settings apply only when this is a backup with duplication switched on;
    // this one flag gates all of those fields.
    const bool duplicate = backup && o->duplicate == 1;
    auto* index = extension<BackupIndexLifeExtO>(o->extensions, BACKUP_INDEX_LIFE_EXT_MAGIC);
    if (is(name, "JobType")) {
        setText(value, restore ? "Restore" : "Backup");
    } else if (is(name, "backuptype")) {
        // Kind 0 is "Backup" and 1 is "Archive"; another kind leaves value unwritten.
        if (!backup)
            na(value);
        else if (o->kind == 0 || o->kind == 1)
            setText(value, o->kind == 0 ? "Backup" : "Archive");
    } else if (is(name, "keepfornumbacks")) {
        // Keeping by number of backups applies to kind 0 only, so an archive gets N/A. Keeping by
        // time, below, applies to both kinds.
        if (backup && o->kind == 0)
            setBoolean(value, o->byGenerations);
        else
            na(value);
    } else if (is(name, "keepfortime")) {
        if (backup)
            setBoolean(value, o->byTime);
        else
            na(value);
    } else if (is(name, "backupkeepcount")) {
        // Needs the same kind as keepfornumbacks and also the switch itself, so a count left over
        // from a switched-off rule is not reported.
        if (backup && o->kind == 0 && o->byGenerations == 1)
            setInteger(value, o->generations);
        else
            na(value);
    } else if (is(name, "keeptime")) {
        if (backup && o->byTime == 1)
            setHdwmy(value, lifeUnit(o->keepUnit), o->keepCount);
        else
            na(value);
    } else if (is(name, "OfflineIndex")) {
        // Without the extension the answer is a plain 0, not N/A, and this holds for restore sets
        // too.
        setBoolean(value, index != nullptr ? index->set : 0);
    } else if (is(name, "OfflineIndexTime")) {
        // A count not flagged as years is in days, and is shown as weeks when it divides evenly:
        // 14 becomes 2 weeks, 10 stays 10 days. The test against 0 keeps a zero count as 0 days,
        // since 0 also divides by 7.
        if (index == nullptr || !index->set)
            na(value);
        else if (index->years)
            setHdwmy(value, REP_HDWMY_YEARS, index->count);
        else if (index->count != 0 && index->count % 7 == 0)
            setHdwmy(value, REP_HDWMY_WEEKS, index->count / 7);
        else
            setHdwmy(value, REP_HDWMY_DAYS, index->count);
    } else if (is(name, "compress")) {
        setBoolean(value, o->compression);
    } else if (is(name, "verify") || is(name, "duplicate")) {
        // Names that share a condition share a branch, and the name is tested again inside to pick
        // the member.
        if (backup)
            setBoolean(value, is(name, "verify") ? o->verify : o->duplicate);
        else
            na(value);
    } else if (is(name, "dupschedset") || is(name, "duptargset")) {
        if (duplicate)
            setText(value, is(name, "dupschedset") ? o->dupScheduleSet : o->dupTargetSet);
        else
            na(value);
    } else if (is(name, "migrate") || is(name, "origlife") || is(name, "owndiscardlife")) {
        // origlife and owndiscardlife are two views of dupAsLongAsBackup: when it is 0, the second
        // one is true and ownlifelength has a value.
        if (!duplicate)
            na(value);
        else if (is(name, "migrate"))
            setBoolean(value, o->migrate);
        else if (is(name, "origlife"))
            setBoolean(value, o->dupAsLongAsBackup);
        else
            setBoolean(value, o->dupAsLongAsBackup == 0);
    } else if (is(name, "ownlifelength")) {
        // Applies only when the duplicate does not follow the backup's life. The units go through
        // lifeUnit, just as for keeptime.
        if (duplicate && o->dupAsLongAsBackup == 0)
            setHdwmy(value, lifeUnit(o->dupKeepUnit), o->dupKeepCount);
        else
            na(value);
    } else if (is(name, "useprescript")) {
        setBoolean(value, o->preScript);
    } else if (is(name, "usepostscript")) {
        setBoolean(value, o->postScript);
    } else if (is(name, "prescript") || is(name, "prescriptarg")) {
        // The script name and arguments are shown only while the script is switched on; stored
        // leftovers read N/A. This does not depend on restore.
        if (o->preScript == 1)
            setText(value, is(name, "prescript") ? o->preScriptName : o->preScriptArgs);
        else
            na(value);
    } else if (is(name, "postscript") || is(name, "postscriptarg")) {
        if (o->postScript == 1)
            setText(value, is(name, "postscript") ? o->postScriptName : o->postScriptArgs);
        else
            na(value);
    } else {
        return false;
    }
    return true;
}

/* ---- the record loop ---- */

using Filler = int32_t (*)(RepFieldO*, RepRecordFieldO*, void*, const char*, const char*);

/* giveSet - one set record of the item taken; 0 for an item of another kind or a field that
 * fails */
int32_t
giveSet(RepRecordO* record, RepDGParamsO* params, void* item, const char* table,
        const std::function<int32_t(RepFieldO*, RepRecordFieldO*, JobGuiSetRecordO*, const char*)>& fill) {
    // The check must come before the cast, since the item comes from a generic list. It concerns
    // the set record itself; the data inside the record is checked later by the filler.
    if (!ObjCheckType(item, JOB_GUI_SET_RECORD_MAGIC)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Bad set object in %s data grabber", table);
        return 0;
    }
    auto* set = static_cast<JobGuiSetRecordO*>(item);
    // Turns the filler's int32_t result into the bool the callback returns: only exactly 1 counts
    // as success. The bool from fillFields is turned back into 1 or 0 for the GiveRecord callers.
    return fillFields(record, params,
                      [&](RepFieldO* field, RepRecordFieldO* value, const char* name) {
                          return fill(field, value, set, name) == 1;
                      })
               ? 1
               : 0;
}

// Loads one named set table into a new context. The context is stored through the pointer here
// only after the load has succeeded.
int32_t initSets(void** context, const char* table) {
    auto* c = static_cast<SetsContextO*>(newContext(
        context, int32_t(sizeof(SetsContextO)), REP_SCHED_SETS_CONTEXT_MAGIC, REP_SCHED_SETS_CONTEXT_FORMAT));
    if (c == nullptr)
        return 0;
    if (SchedDbGetAllSets(&c->sets, table) != 1) {
        // The half-built context is released here, because the caller is told of failure and gets
        // nothing to pass to Exit.
        ObjRelease(&c);
        return 0;
    }
    *context = c;
    return 1;
}

// Gives one record per call. The table name is used for the trace message only; the filler decides
// which fields exist.
int32_t giveFromSets(RepRecordO* record, void* context, RepDGParamsO* params, const char* table,
                     Filler fill) {
    auto* c = static_cast<SetsContextO*>(context);
    // An exhausted list, a wrong context and a request without fields all end the table the same
    // way, so the caller sees an ordinary end rather than an error. The emptiness test must come
    // before takeFirst.
    if (!ObjCheckType(c, REP_SCHED_SETS_CONTEXT_MAGIC) || c->sets == nullptr || c->sets->first == nullptr ||
        !hasFields(params))
        return eRDGRNoMoreRecords;
    // The set is taken before giveSet checks it, so a set that fails is not offered again. It
    // stays in the context as current while its fields are filled.
    void* item = takeFirst(c->sets, &c->current);
    return giveSet(record, params, item, table,
                   [fill](RepFieldO* field, RepRecordFieldO* value, JobGuiSetRecordO* set, const char* name) {
                       return fill(field, value, set->object, set->name, name);
                   });
}

void exitSets(void** context) {
    if (context == nullptr)
        return;
    auto* c = static_cast<SetsContextO*>(*context);
    // The last set given is still held in current when the table ends, as no later call replaces
    // it. The kind is checked first, since current can be reached only in a context of this
    // layout.
    if (ObjCheckType(c, REP_SCHED_SETS_CONTEXT_MAGIC))
        ObjRelease(&c->current);
    ObjRelease(context);
}

// Loads both lists at the start, so a failure in either shows at Init rather than halfway through
// the records.
int32_t initDualSets(void** context, const char* backup, const char* restore) {
    auto* c = static_cast<DualSetsContextO*>(newContext(context, int32_t(sizeof(DualSetsContextO)),
                                                        REP_SCHED_DUAL_SETS_CONTEXT_MAGIC,
                                                        REP_SCHED_DUAL_SETS_CONTEXT_FORMAT));
    if (c == nullptr)
        return 0;
    // The restore table is not read once the backup table has failed. Either failure drops the
    // whole context.
    if (SchedDbGetAllSets(&c->backup, backup) != 1 || SchedDbGetAllSets(&c->restore, restore) != 1) {
        ObjRelease(&c);
        return 0;
    }
    *context = c;
    return 1;
}

/* giveFromDualSets - the backup sets first, then the restore sets; fill learns which */
int32_t giveFromDualSets(
    RepRecordO* record, void* context, RepDGParamsO* params, const char* table,
    const std::function<int32_t(RepFieldO*, RepRecordFieldO*, JobGuiSetRecordO*, const char*, bool)>& fill) {
    auto* c = static_cast<DualSetsContextO*>(context);
    if (!ObjCheckType(c, REP_SCHED_DUAL_SETS_CONTEXT_MAGIC) || !hasFields(params))
        return eRDGRNoMoreRecords;
    void* item = nullptr;
    bool restore = false;
    // The backup list is used until it is empty; a missing list is skipped like an empty one. With
    // two backup sets and one restore set, the first two calls give backups, the third gives the
    // restore set and the fourth ends the table.
    if (c->backup != nullptr && c->backup->first != nullptr) {
        item = takeFirst(c->backup, &c->currentBackup);
    } else if (c->restore != nullptr && c->restore->first != nullptr) {
        // Lets go of the last backup set before the first restore set is taken, so that only one
        // set is held at a time.
        ObjRelease(&c->currentBackup);
        item = takeFirst(c->restore, &c->currentRestore);
        restore = true;
    } else {
        return eRDGRNoMoreRecords;
    }
    // Capturing by reference relies on giveSet using the callback before it returns; restore and
    // fill do not outlive this call.
    return giveSet(record, params, item, table,
                   [&](RepFieldO* field, RepRecordFieldO* value, JobGuiSetRecordO* set, const char* name) {
                       return fill(field, value, set, name, restore);
                   });
}

void exitDualSets(void** context) {
    if (context == nullptr)
        return;
    auto* c = static_cast<DualSetsContextO*>(*context);
    // Either of the two may still hold a set, depending on how far the caller read before
    // stopping.
    if (ObjCheckType(c, REP_SCHED_DUAL_SETS_CONTEXT_MAGIC)) {
        ObjRelease(&c->currentBackup);
        ObjRelease(&c->currentRestore);
    }
    ObjRelease(context);
}

} // namespace

extern "C" {

/* ---- the fillers ---- */

int32_t SchedRepFillBackupTargetField(RepFieldO*, RepRecordFieldO* value, void* data, const char* set,
                                      const char* name) {
    // The set name comes from the set record and not from its data, so it is answered before the
    // data is looked at.
    if (is(name, "btargsetname")) {
        setName(value, set);
        return 1;
    }
    // An unsupported name fails even when the data is of another kind, because it is tested first;
    // Unknown is given only for names the table has.
    if (!knownName(kTargetFields, name)) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Backup target data grabber given unsupportedfield '%s'", name);
        return 0;
    }
    // The result of fillTarget is not used: knownName has already turned away names without a
    // branch.
    if (!ObjCheckType(data, BACKUP_TARGET_MAGIC))
        unknown(value);
    else
        fillTarget(value, static_cast<BackupTargetO*>(data), name);
    return 1;
}

int32_t SchedRepFillScheduleField(RepFieldO*, RepRecordFieldO* value, void* data, const char* set,
                                  const char* name) {
    if (is(name, "schedsetname")) {
        setName(value, set);
        return 1;
    }
    if (!knownName(kScheduleFields, name)) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Schedule data grabber given unsupported field '%s'", name);
        return 0;
    }
    // The kind test guards the cast; Unknown still counts as success, so the rest of the record is
    // filled.
    if (!ObjCheckType(data, SCHEDULE_ARGS_MAGIC))
        unknown(value);
    else
        fillSchedule(value, static_cast<ScheduleArgsO*>(data), name);
    return 1;
}

// Takes one argument more than the other fillers: restore tells fillOptions which side the set is
// on, and any nonzero value means restore.
int32_t SchedRepFillAdvOptionsField(RepFieldO*, RepRecordFieldO* value, void* data, const char* set,
                                    const char* name, int32_t restore) {
    if (is(name, "aoptssetname")) {
        setName(value, set);
        return 1;
    }
    if (!knownName(kOptionsFields, name)) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "Adv opts data grabber given unsupported field '%s'", name);
        return 0;
    }
    if (!ObjCheckType(data, ADVOPTIONS_MAGIC))
        unknown(value);
    else
        fillOptions(value, static_cast<AdvOptionsO*>(data), name, restore != 0);
    return 1;
}

// Backup and restore selections are told apart by the kind of the data itself, so no restore
// argument is needed here.
int32_t SchedRepFillSelectionField(RepFieldO*, RepRecordFieldO* value, void* data, const char* set,
                                   const char* name) {
    // Returning before the kind test means that a request for the set name alone succeeds whatever
    // the data is.
    if (is(name, "selsetname")) {
        setName(value, set);
        return 1;
    }
    if (!is(name, "tree")) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Selections data grabber given unsupportedfield '%s'", name);
        return 0;
    }
    if (ObjCheckType(data, BACKUP_SELECTIONS_MAGIC)) {
        setTree(value, static_cast<BackupSelectionsO*>(data)->tree);
    } else if (ObjCheckType(data, RESTORE_SELECTIONS_MAGIC)) {
        setTree(value, static_cast<RestoreSelectionsO*>(data)->tree);
    } else {
        // Returning 0 here makes giveSet fail the record, where the other fillers would write
        // Unknown and go on.
        ModuleTrace(15, 1, TRACE_ALWAYS, "Selections data grabber passed unsupportedobject");
        return 0;
    }
    return 1;
}

int32_t SchedRepFillSelOptionsField(RepFieldO*, RepRecordFieldO* value, void* data, const char* set,
                                    const char* name) {
    // Null data and data of another kind are kept apart below: the first gives N/A, the second
    // goes to setScreen as null.
    if (is(name, "SelOptsSetName")) {
        setName(value, set);
    } else if (is(name, "SelectionOptions")) {
        /* The options are a plug-in's screen; data of another shape is shown as an empty one. */
        if (data == nullptr)
            na(value);
        else
            setScreen(value, ObjCheckType(data, PLG_SCREEN_MAGIC) ? data : nullptr);
    }
    return 1;
}

/* ---- the tables ---- */

int32_t SchedRepBackupTargetsInit(void** context, RepDGParamsO*) {
    // The string names the stored set table. It differs from the short label GiveRecord passes,
    // which appears only in traces.
    return initSets(context, "BackupTargetSets");
}
int32_t SchedRepBackupTargetsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    return giveFromSets(record, context, params, "BTarg", SchedRepFillBackupTargetField);
}
void SchedRepBackupTargetsExit(void** context, RepDGParamsO*) {
    exitSets(context);
}
int32_t SchedRepBackupTargetsGiveFields(ListO** list) {
    return giveFields(list, "backuptargets", "Loaded backuptargets fields OK",
                      "Failed to load backuptargets fields");
}

int32_t SchedRepSchedulesInit(void** context, RepDGParamsO*) {
    return initSets(context, "ScheduleSets");
}
int32_t SchedRepSchedulesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    return giveFromSets(record, context, params, "Sched", SchedRepFillScheduleField);
}
void SchedRepSchedulesExit(void** context, RepDGParamsO*) {
    exitSets(context);
}
int32_t SchedRepSchedulesGiveFields(ListO** list) {
    return giveFields(list, "schedules", "Loaded schedules fields OK", "Failed to load schedules fields");
}

int32_t SchedRepSelOptionsInit(void** context, RepDGParamsO*) {
    return initSets(context, "BackupSelOptionsSets");
}
int32_t SchedRepSelOptionsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    return giveFromSets(record, context, params, "Selection Options", SchedRepFillSelOptionsField);
}
void SchedRepSelOptionsExit(void** context, RepDGParamsO*) {
    exitSets(context);
}
int32_t SchedRepSelOptionsGiveFields(ListO** list) {
    return giveFields(list, "seloptions", "Loaded slection sets fields OK",
                      "Failed to load selection options sets fields");
}

int32_t SchedRepAdvancedOptionsInit(void** context, RepDGParamsO*) {
    // The order of the two names matters: the first list is reported as backup sets, the second as
    // restore sets.
    return initDualSets(context, "BackupAdOptsSets", "RestoreAdOptsSets");
}
int32_t SchedRepAdvancedOptionsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    // A lambda is needed because this filler takes the restore flag, which giveFromDualSets works
    // out from the list the set came from.
    return giveFromDualSets(
        record, context, params, "AOpts",
        [](RepFieldO* field, RepRecordFieldO* value, JobGuiSetRecordO* set, const char* name, bool restore) {
            return SchedRepFillAdvOptionsField(field, value, set->object, set->name, name, restore ? 1 : 0);
        });
}
void SchedRepAdvancedOptionsExit(void** context, RepDGParamsO*) {
    exitDualSets(context);
}
int32_t SchedRepAdvancedOptionsGiveFields(ListO** list) {
    return giveFields(list, "advancedoptions", "Loaded advancedoptions fields OK",
                      "Failed to load advancedoptions fields");
}

int32_t SchedRepSelectionsInit(void** context, RepDGParamsO*) {
    return initDualSets(context, "BackupSelectionSets", "RestoreSelectionSets");
}
int32_t SchedRepSelectionsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    // The restore flag is dropped, since SchedRepFillSelectionField reads the side from the
    // object's kind.
    return giveFromDualSets(
        record, context, params, "Selections",
        [](RepFieldO* field, RepRecordFieldO* value, JobGuiSetRecordO* set, const char* name, bool) {
            return SchedRepFillSelectionField(field, value, set->object, set->name, name);
        });
}
void SchedRepSelectionsExit(void** context, RepDGParamsO*) {
    exitDualSets(context);
}
int32_t SchedRepSelectionsGiveFields(ListO** list) {
    return giveFields(list, "selections", "Loaded slection sets fields OK",
                      "Failed to load selection sets fields");
}

} /* extern "C" */
