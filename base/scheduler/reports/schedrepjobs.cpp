/*
 * NAME
 *      schedrepjobs - the JobDefinitions and JobHistory tables of the schedule manager's
 *      reports (see schedrep.h)
 *
 * DESCRIPTION
 *      JobDefinitions has one record per job of the schedule database; besides the job's own
 *      fields it serves, by field group (btarg, sched, aopts, selec, seloptions), every field
 *      of the set tables applied to the sets the job uses: a named set is read from its set
 *      table, else the job's own data in its GUI form serves. A job whose GUI form cannot be
 *      built still reports the fields of its record (title, id, type, policy, client,
 *      trigger, plug-in, status) and Unknown for every set field.
 *
 *      JobHistory has one record per run of a job phase whose "Job Started" falls in the
 *      report's start-time restriction (startdate with starttime, or startsystime).
 *
 *      KIND                   FORMAT   FIELDS
 *      REP_JOB_DEF_CONTEXT    o;o;     the jobs not yet given, the job being filled
 *      REP_JOB_HIS_CONTEXT    o;o;     the run being filled, the runs not yet given
 */
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <utility>
#include <vector>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/treewalk.h"
#include "hv/tracemodule.h"
#include "jobs/jobform.h"
#include "plugin/plgpath.h"
#include "reports/repfilter.h"
#include "reports/reputil.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedrep.h"

// Feeds two report tables one record per call: Init builds a context holding the list to walk,
// GiveRecord takes the next item off it and fills the requested fields, and Exit releases the
// context. A job definition field is tried against the job record, then the job's GUI form, then
// by group through the set fillers. A history field is matched to an enum value and filled through
// one switch. Two file-scope caches stand beside the contexts: gForm holds the form of the job
// being filled, gLayouts the matched history fields from Init until Exit.
HV_TRACE_MODULE("SCHEDREP")

using namespace schedrep;

namespace {

/* REP_JOB_DEF_CONTEXT "o;o;" */
struct JobDefContextO {
    // The pointers stand in the order of the kind's format string, so a member added here needs
    // the format changed with it.
    ListO* jobs;   /* o: the jobs not yet given */
    void* current; /* o: the job being filled */
};

/* REP_JOB_HIS_CONTEXT "o;o;" */
struct JobHisContextO {
    // The item comes before the list here, the reverse of JobDefContextO, so the two contexts
    // cannot be cast to one another.
    void* current; /* o: the run being filled */
    ListO* runs;   /* o: the runs not yet given */
};

// Job types that have no GUI form. kCondition is also the upper bound of the type check in
// SchedRepFillJobDefinitionField, so a type numbered above it is refused for set fields until that
// check is widened.
enum { kReport = 3, kCondition = 4 };

// Null and empty both mean that no set is named, which sends the callers to the job's own data or
// to a not-applicable value.
bool named(const char* name) {
    return name != nullptr && *name != '\0';
}

// Returns the first item of the given kind, or null when the list is absent, is not a list, or
// holds none. No reference is taken, so the result lasts as long as the list keeps the item. T
// must be the structure that belongs to magic, since the cast rests on that check alone.
template <typename T> T* extension(ListO* list, uint32_t magic) {
    for (ListNodeO* n = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, magic))
            return static_cast<T*>(n->item);
    return nullptr;
}

/* The GUI form of the job being filled, built once per record: the filler is called field by
 * field with the same record, which the context holds meanwhile. */
struct FormCache {
    // The key of the cache, compared by address and not owned. It must be cleared before the job
    // can be released, or a new record at the same address would be given the old form.
    JobRecordO* job = nullptr;
    // Null together with a set job means that the build was tried and failed, so the remaining
    // fields of the record do not try it again.
    void* form = nullptr; /* BACKUP_ARGS or RESTORE_ARGS, or null when it cannot be built */
    // Key and form are dropped together. formOf relies on form being null afterwards, because a
    // failed build stores nothing in it.
    void clear() {
        job = nullptr;
        ObjRelease(&form);
    }
} gForm;

// Returns a borrowed form, valid until the next clear. Any type other than backup is converted as
// a restore, so callers must turn report and condition jobs away first; formField and
// SchedRepFillJobDefinitionField both do.
void* formOf(JobRecordO* job) {
    if (gForm.job == job)
        return gForm.form;
    gForm.clear();
    // The key is set before the conversion so that a failure is remembered as well as a success.
    gForm.job = job;
    if (job->type == JOB_TYPE_BACKUP) {
        // The conversion fills a local pointer first. Whatever a failed conversion leaves there is
        // released, and the cache receives a form only on a result of 1.
        BackupArgsO* form = nullptr;
        if (GuiConvertJobRecordToGuiBackupJob(&form, job, SysLocalMachineName()) == 1)
            gForm.form = form;
        else
            ObjRelease(&form);
    } else {
        RestoreArgsO* form = nullptr;
        if (GuiConvertJobRecordToGuiRestoreJob(&form, job, SysLocalMachineName()) == 1)
            gForm.form = form;
        else
            ObjRelease(&form);
    }
    return gForm.form;
}

/* NamedData - a named set's data, held while a field is filled */
struct NamedData {
    // Owns the record whose object read() hands out. The data therefore lasts as long as this
    // NamedData, which has to outlive the fill call that uses it.
    JobGuiSetRecordO* record = nullptr;
    ~NamedData() { ObjRelease(&record); }
    // Gives a pointer into the record, not a new reference, or null when the set cannot be read.
    // Callers must not release it.
    void* read(const char* name, const char* table) {
        return SchedDbGetSet(&record, name, table) == 1 && record != nullptr ? record->object : nullptr;
    }
};

/* walkCallback - the tree walk's form of SchedRepFindRestoreClient */
int32_t walkCallback(void* cookie, TreeNodeO* node) {
    // The walk passes the cookie first and the node second, while the shared function takes them
    // the other way round.
    return SchedRepFindRestoreClient(node, cookie);
}

// These texts are fixed English, unlike the job status texts, which go through the locale. A type
// without a case becomes Unknown instead of failing the record.
const char* typeText(int32_t type) {
    switch (type) {
    case 0:
        return "Invalid";
    case JOB_TYPE_BACKUP:
        return "Backup";
    case JOB_TYPE_RESTORE:
        return "Restore";
    case kReport:
        return "Report";
    case kCondition:
        return "Condition";
    default:
        return "Unknown";
    }
}

/* recordField - a field of the job's own; -1 when the name is not one */
int32_t recordField(RepRecordFieldO* value, JobRecordO* job, const char* name) {
    // A description of another kind is treated as absent, which makes client, trigger and plug-in
    // Unknown while title, id and type are still reported.
    JobDescriptionO* d = ObjCheckType(job->description, JOB_DESCRIPTION_MAGIC) ? job->description : nullptr;
    const bool backup = job->type == JOB_TYPE_BACKUP, restore = job->type == JOB_TYPE_RESTORE;
    if (is(name, "title")) {
        setText(value, job->title);
    } else if (is(name, "jobdefinitionid")) {
        setInteger(value, job->jobId);
    } else if (is(name, "type")) {
        setText(value, typeText(job->type));
    } else if (is(name, "policy")) {
        // Three outcomes are kept apart: no policy extension gives not applicable, an extension
        // with null text gives empty text, and otherwise its text is reported.
        auto* policy = extension<PolicyNameExtensionO>(job->extensions, POLICY_NAME_EXTENSION_MAGIC);
        setTextOrNa(value, policy != nullptr ? (policy->text1 != nullptr ? policy->text1 : "") : nullptr);
    } else if (is(name, "clientname")) {
        if (d != nullptr)
            setText(value, d->client);
        else
            unknown(value);
    } else if (is(name, "trigger")) {
        if (d != nullptr)
            setText(value, d->scheduleText);
        else
            unknown(value);
    } else if (is(name, "plugin")) {
        // Tested before the description, so a report or condition job shows not applicable even
        // when its description is missing.
        if (!backup && !restore)
            na(value);
        else if (d != nullptr)
            setText(value, d->plugin);
        else
            unknown(value);
    } else if (is(name, "status")) {
        int32_t status = 0;
        // A job whose status cannot be obtained is not applicable. Of the statuses obtained, 1 is
        // OK, 2 is Warnings, and everything else, 0 included, is reported as Errors.
        if (SchedJobGetCompletionStatus(&status, job->jobId, 0, 0) != 1)
            na(value);
        else if (status == 1)
            setText(value, LocaleGetStaticString("OK", 3117));
        else if (status == 2)
            setText(value, LocaleGetStaticString("Warnings", 3118));
        else
            setText(value, LocaleGetStaticString("Errors", 3119));
    } else {
        // The value has not been touched at this point, so the caller can go on and offer the same
        // name to formField.
        return -1;
    }
    return 1;
}

/* formField - a field the job's GUI form gives (the set names, the restore client); -1 when the
 * name is not one */
int32_t formField(RepRecordFieldO* value, JobRecordO* job, const char* name) {
    // Each name needs its own branch below. The final else is reached by elimination and stands
    // for seloptssetname, so a name added here without a branch would report the selection options
    // set.
    static const char* const kNames[] = {"restoreclient", "btargsetname", "schedsetname",
                                         "aoptssetname",  "selsetname",   "seloptssetname"};
    bool known = false;
    for (const char* n : kNames)
        known = known || is(name, n);
    // Leaving before formOf spares the conversion for names that are not answered here.
    if (!known)
        return -1;
    const bool backup = job->type == JOB_TYPE_BACKUP, restore = job->type == JOB_TYPE_RESTORE;
    // This has to come before formOf, which would otherwise convert a report or condition job as
    // if it were a restore.
    if (!backup && !restore) {
        na(value);
        return 1;
    }
    void* form = formOf(job);
    if (form == nullptr) {
        unknown(value);
        return 1;
    }
    // From here exactly one of b and r is set, because the type is backup or restore and the form
    // is not null. The branches below read r without a test whenever b is null.
    auto* b = backup ? static_cast<BackupArgsO*>(form) : nullptr;
    auto* r = restore ? static_cast<RestoreArgsO*>(form) : nullptr;
    if (is(name, "restoreclient")) {
        if (r == nullptr) {
            na(value);
        } else {
            // Owned here and filled by SchedRepFindRestoreClient, which stops the walk at the
            // first node carrying GUI tree data. If no such node is met it stays null and the
            // value is left as it came in.
            char* client = nullptr;
            if (r->selections != nullptr && r->selections->clients != nullptr)
                TreeWalk(r->selections->clients, walkCallback, &client, 0);
            if (client != nullptr)
                setText(value, client);
            MemFree(&client);
        }
    } else if (is(name, "btargsetname")) {
        // A restore job has no b, so it lands on not applicable together with a backup job that
        // names no target set.
        setTextOrNa(value, b != nullptr && named(b->targetSet) ? b->targetSet : nullptr);
    } else if (is(name, "schedsetname")) {
        const char* set = b != nullptr ? b->scheduleSet : r->scheduleSet;
        setTextOrNa(value, named(set) ? set : nullptr);
    } else if (is(name, "aoptssetname")) {
        const char* set = b != nullptr ? b->optionsSet : r->optionsSet;
        setTextOrNa(value, named(set) ? set : nullptr);
    } else if (is(name, "selsetname")) {
        // Unlike the other set names, a missing selection set is reported as empty text and not as
        // not applicable.
        const char* set = b != nullptr ? b->selectionSet : r->selectionSet;
        setText(value, named(set) ? set : "");
    } else {
        // The name of this set is kept in an extension of the backup form, not in a member. A
        // restore job gives null here and so not applicable.
        auto* options = b != nullptr
                            ? extension<SelectionOptionsSetO>(b->extensions, SELECTION_OPTIONS_SET_MAGIC)
                            : nullptr;
        setTextOrNa(value, options != nullptr && named(options->name) ? options->name : nullptr);
    }
    return 1;
}

/* backupSetField - a set field of a backup job, by group */
int32_t backupSetField(RepFieldO* field, RepRecordFieldO* value, BackupArgsO* form, const char* group,
                       const char* name) {
    // Declared at function level so that a set read below lives until the filler in the return
    // statement has finished; its destructor runs after that call.
    NamedData set;
    if (is(group, "btarg")) {
        // The name decides the source. If a set is named but cannot be read, the result is null
        // and the field is Unknown; the job's own target is not used in its place. The schedule,
        // options and selection groups below follow the same rule.
        void* data = named(form->targetSet) ? set.read(form->targetSet, "BackupTargetSets") : form->target;
        if (data == nullptr) {
            unknown(value);
            return 1;
        }
        return SchedRepFillBackupTargetField(field, value, data, form->targetSet, name);
    }
    if (is(group, "sched")) {
        void* data = named(form->scheduleSet) ? set.read(form->scheduleSet, "ScheduleSets") : form->schedule;
        if (data == nullptr) {
            unknown(value);
            return 1;
        }
        return SchedRepFillScheduleField(field, value, data, form->scheduleSet, name);
    }
    if (is(group, "aopts")) {
        void* data = named(form->optionsSet) ? set.read(form->optionsSet, "BackupAdOptsSets") : form->options;
        if (data == nullptr) {
            unknown(value);
            return 1;
        }
        // The closing 0 marks the options as a backup's; restoreSetField passes 1 to the same
        // filler.
        return SchedRepFillAdvOptionsField(field, value, data, form->optionsSet, name, 0);
    }
    if (is(group, "selec")) {
        void* data = named(form->selectionSet) ? set.read(form->selectionSet, "BackupSelectionSets")
                                               : form->selections;
        if (data == nullptr) {
            unknown(value);
            return 1;
        }
        return SchedRepFillSelectionField(field, value, data, form->selectionSet, name);
    }
    if (is(group, "seloptions")) {
        // This group differs from the ones above: when the named set cannot be read, the plug-in
        // options of the form itself are used, and Unknown is given only when those are missing
        // too.
        auto* options = extension<SelectionOptionsSetO>(form->extensions, SELECTION_OPTIONS_SET_MAGIC);
        void* data = options != nullptr && named(options->name)
                         ? set.read(options->name, "BackupSelOptionsSets")
                         : nullptr;
        if (data == nullptr)
            data = form->pluginOptions;
        if (data == nullptr) {
            unknown(value);
            return 1;
        }
        return SchedRepFillSelOptionsField(field, value, data, options != nullptr ? options->name : nullptr,
                                           name);
    }
    // An unknown group is left to SchedRepFillJobDefinitionField, which traces it and fails the
    // field.
    return -1;
}

/* restoreSetField - a set field of a restore job, by group */
int32_t restoreSetField(RepFieldO* field, RepRecordFieldO* value, RestoreArgsO* form, const char* group,
                        const char* name) {
    NamedData set;
    // A restore writes to no backup target, so the whole group is not applicable whatever the
    // field name is.
    if (is(group, "btarg")) {
        na(value);
        return 1;
    }
    if (is(group, "sched")) {
        void* data = named(form->scheduleSet) ? set.read(form->scheduleSet, "ScheduleSets") : form->schedule;
        if (data == nullptr) {
            unknown(value);
            return 1;
        }
        return SchedRepFillScheduleField(field, value, data, form->scheduleSet, name);
    }
    if (is(group, "aopts")) {
        // Restore options have a set table of their own, whereas the schedule group above shares
        // ScheduleSets with backup jobs.
        void* data =
            named(form->optionsSet) ? set.read(form->optionsSet, "RestoreAdOptsSets") : form->options;
        if (data == nullptr) {
            unknown(value);
            return 1;
        }
        return SchedRepFillAdvOptionsField(field, value, data, form->optionsSet, name, 1);
    }
    if (is(group, "selec")) {
        // A selection set named by a restore is not looked up in any table, so its fields are
        // Unknown. Only selections carried by the job itself are passed on, and therefore with a
        // null set name.
        if (named(form->selectionSet) || form->selections == nullptr) {
            unknown(value);
            return 1;
        }
        return SchedRepFillSelectionField(field, value, form->selections, nullptr, name);
    }
    // The plug-in options hang below the selections. Without selections the filler is called with
    // null data, where backupSetField would answer Unknown itself.
    if (is(group, "seloptions"))
        return SchedRepFillSelOptionsField(
            field, value, form->selections != nullptr ? form->selections->pluginOptions : nullptr, nullptr,
            name);
    return -1;
}

/* reportSetField - a set field of a report or condition-check job, by group */
int32_t reportSetField(RepFieldO* field, RepRecordFieldO* value, JobRecordO* job, const char* group,
                       const char* name) {
    // These jobs have a schedule but none of the other sets, so the four groups are answered
    // without looking at the field name.
    if (is(group, "btarg") || is(group, "aopts") || is(group, "selec") || is(group, "seloptions")) {
        na(value);
        return 1;
    }
    if (!is(group, "sched"))
        return -1;
    JobDescriptionO* d = ObjCheckType(job->description, JOB_DESCRIPTION_MAGIC) ? job->description : nullptr;
    // Only the first phase is consulted. If it names a schedule set the field is Unknown, since
    // that set is not read here.
    ListNodeO* first = d != nullptr && d->phases != nullptr ? d->phases->first : nullptr;
    auto* phase = first != nullptr && ObjCheckType(first->item, PHASE_DESCRIPTION_MAGIC)
                      ? static_cast<PhaseDescriptionO*>(first->item)
                      : nullptr;
    if (phase != nullptr && named(phase->scheduleSet)) {
        unknown(value);
        return 1;
    }
    // The schedule of these jobs comes from an extension of the job record, as they have no GUI
    // form. Without the extension the field still counts as filled, with its value left untouched.
    auto* report = extension<ReportJobExtensionO>(job->extensions, REPORT_JOB_EXTENSION_MAGIC);
    if (report == nullptr)
        return 1; /* blank */
    return SchedRepFillScheduleField(field, value, report->scheduleArgs, nullptr, name);
}

// Joins one bound of a date restriction with the same bound of a clock restriction into a single
// time. A lower date with a lower clock of 08:30:00 gives 08:30:00 on that day; without a clock
// restriction the time of day is 00:00:00. The result counts only when ok comes back true.
TimeT restrictionTime(RepRestrictionO* date, RepRestrictionO* clock, bool upper, bool* ok) {
    // Starts zeroed, so a bound that is missing or of another kind leaves its part at zero, and
    // TimeFromBreakdown decides whether the whole can be converted.
    TimeBreakdownT at{};
    auto* d = static_cast<RepDateO*>(upper ? date->upper : date->lower);
    if (ObjCheckType(d, REP_DATE_MAGIC)) {
        at.date.year = d->year;
        at.date.month = d->month;
        at.date.day = d->day;
    }
    auto* t = clock != nullptr ? static_cast<RepTimeO*>(upper ? clock->upper : clock->lower) : nullptr;
    if (ObjCheckType(t, REP_TIME_MAGIC))
        at.timeOfDay = {t->hour, t->minute, t->second};
    TimeT when = 0;
    *ok = TimeFromBreakdown(&when, &at) == 1;
    return when;
}

/* ---- JobHistory fields ---- */

enum class HistoryField {
    kJobId,
    kInstance,
    kPhase,
    kExitStatus,
    kStartSysTime,
    kStartTime,
    kEndTime,
    kStartDate,
    kEndDate,
    kEndSysTime,
    kRunTime,
    kTransferSize,
    kTransferRate,
    kRunningStatus,
    // Stands for a name the table does not have. It is stored in layouts like any other value and
    // is refused later, in fillHistoryField.
    kNone
};

// Searched by name, so the order of entries is free. A new field needs a value in HistoryField, an
// entry here and a case in fillHistoryField.
const struct {
    HistoryField id;
    const char* name;
} kHistoryFields[] = {
    {HistoryField::kJobId, "jobdefinitionid"},
    {HistoryField::kInstance, "instanceid"},
    {HistoryField::kPhase, "phaseid"},
    {HistoryField::kExitStatus, "exitstatus"},
    {HistoryField::kStartSysTime, "startsystime"},
    {HistoryField::kStartTime, "starttime"},
    {HistoryField::kEndTime, "endtime"},
    {HistoryField::kStartDate, "startdate"},
    {HistoryField::kEndDate, "enddate"},
    {HistoryField::kEndSysTime, "endsystime"},
    {HistoryField::kRunTime, "runtime"},
    {HistoryField::kTransferSize, "transfersize"},
    {HistoryField::kTransferRate, "transferrate"},
    {HistoryField::kRunningStatus, "runningstatus"},
};

HistoryField historyFieldOf(const char* name) {
    for (const auto& f : kHistoryFields)
        if (is(name, f.name))
            return f.id;
    return HistoryField::kNone;
}

/* The local breakdowns of one record's start and end: its date and time fields share them, so a
 * record costs at most two conversions whichever of the four it carries. Made per record, so a
 * change of zone is seen by the next. */
struct RunMoments {
    struct Moment {
        // Set as soon as a conversion is tried, whatever its outcome, so a failing one is not
        // repeated for the next field.
        bool have = false;
        bool ok = false;
        struct tm parts {};
    } start, end;

    /* of - the breakdown of `at`, null when it cannot be had */
    const struct tm* of(Moment* m, int32_t at) {
        // Once have is set, at is ignored. A Moment must therefore be asked for one and the same
        // time throughout, which localParts ensures by keeping start and end apart.
        if (!m->have) {
            m->have = true;
            // The breakdown is copied, so start and end each keep their own. A valid day of the
            // month runs from 1 to 31, which lets 0 serve as the sign of failure.
            m->parts = *TimeLocalTime(at);
            m->ok = m->parts.tm_mday != 0; /* a failed breakdown comes back cleared */
        }
        return m->ok ? &m->parts : nullptr;
    }
};

/* localParts - the local breakdown of the run's start or end; false when it cannot be had */
bool localParts(struct tm* out, SchedInstStatusO* run, bool end, RunMoments* moments) {
    const int32_t at = end ? run->endTime : run->startTime;
    /* the shared breakdown reads the moment itself; a time before 1970 is converted on its own */
    if (moments != nullptr && at >= 0) {
        const struct tm* parts = moments->of(end ? &moments->end : &moments->start, at);
        if (parts != nullptr)
            *out = *parts;
        return parts != nullptr;
    }
    // Reached for a negative time and for callers without shared moments. Both the clock and the
    // date must convert; out is written only after that.
    TimeBreakdownT b{};
    if (TimeToTimeOfDayStruct(&b.timeOfDay, at) != 1 || TimeToDateStruct(&b.date, at) != 1)
        return false;
    out->tm_hour = b.timeOfDay.hour;
    out->tm_min = b.timeOfDay.minute;
    out->tm_sec = b.timeOfDay.second;
    // Follows the struct tm convention of years since 1900 and months from 0, so year 2000 and
    // month 12 become 100 and 11. fillHistoryField adds the offsets back, which keeps both paths
    // of this function alike.
    out->tm_year = b.date.year - 1900;
    out->tm_mon = b.date.month - 1;
    out->tm_mday = b.date.day;
    return true;
}

/* fillHistoryField - one field of a run; 0 for a field the table does not have */
int32_t fillHistoryField(HistoryField id, const char* name, RepRecordFieldO* value, SchedInstStatusO* run,
                         RunMoments* moments) {
    // Null when the run carries no string status; the exit status and running status cases both
    // work from it.
    const char* status = ObjCheckType(run->status, OBJ_STRING_MAGIC) ? ObjGetString(run->status) : nullptr;
    switch (id) {
    case HistoryField::kJobId:
        setInteger(value, run->jobId);
        break;
    case HistoryField::kInstance:
        setInteger(value, run->instance);
        break;
    case HistoryField::kPhase:
        // The stored phase is reduced to its number for the report, while the running status
        // lookup below needs the stored value unchanged.
        setInteger(value, SCHED_PHASE_NUMBER(run->phase));
        break;
    case HistoryField::kExitStatus:
        setText(value, status);
        break;
    case HistoryField::kStartSysTime:
        setInteger(value, run->startTime);
        break;
    case HistoryField::kStartTime:
    case HistoryField::kEndTime: {
        const bool end = id == HistoryField::kEndTime;
        struct tm parts {};
        // An end time of 0 stands for no end and is not applicable. The test covers the end alone:
        // a start time of 0 is converted like any other.
        if (end && run->endTime == 0)
            na(value);
        else if (localParts(&parts, run, end, moments))
            setClock(value, parts.tm_hour, parts.tm_min, parts.tm_sec);
        else
            unknown(value);
        break;
    }
    case HistoryField::kStartDate:
    case HistoryField::kEndDate: {
        const bool end = id == HistoryField::kEndDate;
        struct tm parts {};
        if (end && run->endTime == 0)
            na(value);
        else if (localParts(&parts, run, end, moments))
            setDate(value, parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
        else
            unknown(value);
        break;
    }
    case HistoryField::kEndSysTime:
        if (run->endTime == 0)
            na(value);
        else
            setInteger(value, run->endTime);
        break;
    case HistoryField::kRunTime:
        // A start of 1000 and an end of 1060 give 60, and equal times give 0. A run without an end
        // has 0 there, which is below its start, so its run time is Unknown and not negative.
        if (run->endTime >= run->startTime)
            setInteger(value, run->endTime - run->startTime);
        else
            unknown(value);
        break;
    case HistoryField::kTransferSize:
    case HistoryField::kTransferRate: {
        auto* stats = extension<JobTransferStatsO>(run->extension, JOB_TRANSFER_STATS_MAGIC);
        // The rate is a whole-number division: 1000 bytes in a transfer time of 3 give 333. With a
        // transfer time of 0 or less the byte count itself is reported, which avoids dividing by
        // zero.
        if (stats == nullptr)
            unknown(value);
        else if (id == HistoryField::kTransferSize)
            setInt64(value, stats->bytes);
        else
            setInt64(value, stats->transferTime > 0 ? stats->bytes / stats->transferTime : stats->bytes);
        break;
    }
    case HistoryField::kRunningStatus:
        // The status is stored as text, so a running job is recognised by comparing it, case
        // ignored, with the localized word. Other runs have no running status.
        if (status == nullptr || strcasecmp(status, LocaleGetStaticString("Running", 6290)) != 0) {
            na(value);
        } else {
            void* made = nullptr;
            char* text = nullptr;
            // A temporary key naming the run by job, phase and instance. If it cannot be created,
            // text stays null and the value is Unknown, so the record itself does not fail.
            if (ObjCreateInternal(&made, int32_t(sizeof(SchedJobInstanceO)), JOB_INSTANCE_MAGIC,
                                  JOB_INSTANCE_FORMAT, nullptr, MemGetDefaultPoolId())) {
                auto* key = static_cast<SchedJobInstanceO*>(made);
                key->jobId = run->jobId;
                key->phase = run->phase;
                key->instance = run->instance;
                SchedGetJobRunStatusText(&text, key);
            }
            ObjRelease(&made);
            if (text != nullptr)
                setText(value, text);
            else
                unknown(value);
            MemFree(&text);
        }
        break;
    case HistoryField::kNone:
        // The 0 returned here makes SchedRepJobHistoryGiveRecord give up the whole record, not
        // just this field.
        ModuleTrace(30, 1, TRACE_ALWAYS, "Job history data grabber: Invalid field '%s' found", name);
        return 0;
    }
    return 1;
}

/* The field layout of a JobHistory send, resolved once in Init: every record of the send
 * carries the same fields in the same order, so the names are not matched again per record.
 * Kept beside the context (whose kind has no room for it) from Init to Exit. */
struct HistoryLayout {
    // Used purely as a key and compared by address; the layout neither owns the context nor reads
    // through it.
    void* context;
    // Entry i belongs to the i-th node of the parameter's field list. The field pointers are
    // borrowed and serve to recognise the same field again.
    std::vector<std::pair<RepFieldO*, HistoryField>> fields;
};
// Several sends may be open together, each with its own entry, unlike gForm, which holds one job
// at a time.
std::vector<HistoryLayout> gLayouts;

// The pointer leads into the vector, so it must not be kept across an Init or Exit of any history
// send, as these add and erase entries.
HistoryLayout* layoutOf(void* context) {
    for (HistoryLayout& l : gLayouts)
        if (l.context == context)
            return &l;
    return nullptr;
}

// Stopping at the first match is enough because Init removes an entry for the same address before
// adding one.
void forgetLayout(void* context) {
    for (auto it = gLayouts.begin(); it != gLayouts.end(); ++it)
        if (it->context == context) {
            gLayouts.erase(it);
            return;
        }
}

} // namespace

extern "C" {

// The cookie is a char pointer's address, and that pointer must be null or hold a string MemFree
// accepts, because it is freed before being replaced. Nodes without GUI tree data are passed over;
// the first one with it ends the walk, and a null text there gives an empty string.
int32_t SchedRepFindRestoreClient(TreeNodeO* node, void* name) {
    if (node == nullptr || !ObjCheckType(node->object, GUI_TREE_DATA_MAGIC))
        return TREE_WALK_CONTINUE;
    auto** out = static_cast<char**>(name);
    const char* text = static_cast<GuiTreeDataO*>(node->object)->view.text;
    MemFree(out);
    *out = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
    return TREE_WALK_ABORT;
}

// Returns 1 for a filled field and 0 for one that cannot be served. The record and form names are
// matched without regard to the group, so a set field that bears one of them, such as type, is
// answered from the job and does not reach its set filler.
int32_t SchedRepFillJobDefinitionField(RepFieldO* field, RepRecordFieldO* value, JobRecordO* job) {
    if (field == nullptr || value == nullptr || !ObjCheckType(job, JOB_RECORD_MAGIC))
        return 0;
    const char* name = field->name != nullptr ? field->name : "";
    int32_t done = recordField(value, job, name);
    if (done < 0)
        done = formField(value, job, name);
    if (done >= 0)
        return done;
    // The fields of the record have been answered by now, so a job of type 0 still reports its
    // title and id; what fails is a request for its set fields.
    if (job->type < JOB_TYPE_BACKUP || job->type > kCondition) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Unknown job type in job defs data grabber.");
        return 0;
    }
    const char* group = field->group;
    if (job->type == kReport || job->type == kCondition) {
        done = reportSetField(field, value, job, group, name);
    } else {
        void* form = formOf(job);
        // A job whose form cannot be built does not fail the record. The group is not checked in
        // that case, so even an unknown one is answered with Unknown.
        if (form == nullptr) {
            unknown(value);
            return 1;
        }
        done = job->type == JOB_TYPE_BACKUP
                   ? backupSetField(field, value, static_cast<BackupArgsO*>(form), group, name)
                   : restoreSetField(field, value, static_cast<RestoreArgsO*>(form), group, name);
    }
    if (done < 0) {
        ModuleTrace(21, 1, TRACE_ALWAYS, "Job defs data grabber given field '%s' of unknown group '%s'", name,
                    group != nullptr ? group : "(null)");
        return 0;
    }
    return done;
}

int32_t SchedRepJobDefinitionsInit(void** context, RepDGParamsO*) {
    auto* c = static_cast<JobDefContextO*>(newContext(context, int32_t(sizeof(JobDefContextO)),
                                                      REP_JOB_DEF_CONTEXT_MAGIC, REP_JOB_DEF_CONTEXT_FORMAT));
    if (c == nullptr)
        return 0;
    /* a job list that cannot be had is an empty table */
    if (SchedDbGetJobList(&c->jobs, -1, 1) != 1)
        ObjRelease(&c->jobs);
    // Drops a form left by an earlier send, whose job address might now belong to a different
    // record.
    gForm.clear();
    *context = c;
    return 1;
}

// Returns 1 for a filled record, 0 for a failure, and eRDGRNoMoreRecords when the list is used up,
// the context is not of its kind or no fields are requested.
int32_t SchedRepJobDefinitionsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<JobDefContextO*>(context);
    if (!ObjCheckType(c, REP_JOB_DEF_CONTEXT_MAGIC) || c->jobs == nullptr || c->jobs->first == nullptr ||
        !hasFields(params))
        return eRDGRNoMoreRecords;
    // The context keeps the job in current while its fields are filled, which keeps the cache key
    // valid. The previous job's form is cleared before the first field can ask for one.
    auto* job = static_cast<JobRecordO*>(takeFirst(c->jobs, &c->current));
    gForm.clear();
    return fillFields(record, params,
                      [job](RepFieldO* field, RepRecordFieldO* value, const char*) {
                          return SchedRepFillJobDefinitionField(field, value, job) == 1;
                      })
               ? 1
               : 0;
}

void SchedRepJobDefinitionsExit(void** context, RepDGParamsO*) {
    // Done before any test of the context, so the cached form goes even when there is nothing else
    // to release.
    gForm.clear();
    if (context == nullptr)
        return;
    auto* c = static_cast<JobDefContextO*>(*context);
    if (ObjCheckType(c, REP_JOB_DEF_CONTEXT_MAGIC))
        ObjRelease(&c->current);
    ObjRelease(context);
}

int32_t SchedRepJobDefinitionsGiveFields(ListO** list) {
    return giveFields(list, "jobdefinitions", "Loaded job def fields OK", "Failed to load job def fields");
}

/* ---- JobHistory ---- */

int32_t SchedRepFillJobHistoryField(RepFieldO* field, RepRecordFieldO* value, void*, SchedInstStatusO* run) {
    if (field == nullptr || value == nullptr || !ObjCheckType(run, SCHED_INST_STATUS_MAGIC))
        return 0;
    const char* name = field->name != nullptr ? field->name : "";
    // Without shared moments a date or time field is converted on its own, which suits a caller
    // that fills a single field.
    return fillHistoryField(historyFieldOf(name), name, value, run, nullptr);
}

// Turns the restrictions into one range of start times and loads the matching runs. A failure to
// convert a bound, create the context or read the runs returns 0.
int32_t SchedRepJobHistoryInit(void** context, RepDGParamsO* params) {
    ListO* restrictions = params != nullptr ? params->restrictions : nullptr;
    RepRestrictionO *date = nullptr, *clock = nullptr, *systime = nullptr;
    RepFindFieldRestriction(&date, "startdate", restrictions);
    RepFindFieldRestriction(&clock, "starttime", restrictions);
    RepFindFieldRestriction(&systime, "startsystime", restrictions);
    // Both remain 0 when neither startdate nor startsystime is restricted, and are handed to the
    // database call like that.
    int32_t from = 0, to = 0;
    bool ok = true;
    // A startdate restriction takes precedence over startsystime, and starttime counts only in
    // combination with it. When the lower bound does not convert, the upper one is not tried.
    if (date != nullptr) {
        from = int32_t(restrictionTime(date, clock, false, &ok));
        if (!ok)
            ModuleTrace(31, 1, TRACE_ALWAYS, "Failed to convert search-from time to TimeT");
        if (ok) {
            to = int32_t(restrictionTime(date, clock, true, &ok));
            if (!ok)
                ModuleTrace(32, 1, TRACE_ALWAYS, "Failed to convert search-to time to TimeT");
        }
    } else if (systime != nullptr) {
        // These bounds are already system times and need no conversion. One that is missing or not
        // an integer becomes 0.
        from = ObjCheckType(systime->lower, OBJ_INTEGER_MAGIC) ? ObjGetInteger(systime->lower) : 0;
        to = ObjCheckType(systime->upper, OBJ_INTEGER_MAGIC) ? ObjGetInteger(systime->upper) : 0;
    }
    ObjRelease(&date);
    ObjRelease(&clock);
    ObjRelease(&systime);
    if (!ok) {
        if (context != nullptr)
            *context = nullptr;
        return 0;
    }
    auto* c = static_cast<JobHisContextO*>(newContext(context, int32_t(sizeof(JobHisContextO)),
                                                      REP_JOB_HIS_CONTEXT_MAGIC, REP_JOB_HIS_CONTEXT_FORMAT));
    if (c == nullptr)
        return 0;
    ModuleTrace(33, 0, TRACE_NORMAL, "Restricting start and end time are %ld,%ld", long(from), long(to));
    // A list of runs that cannot be read fails the send, whereas SchedRepJobDefinitionsInit turns
    // the same trouble into an empty table.
    if (SchedDbGetInstanceStatusList(&c->runs, from, to) != 1) {
        ObjRelease(&c);
        return 0;
    }
    HistoryLayout layout{c, {}};
    if (hasFields(params))
        for (ListNodeO* n = params->fields->first; n != nullptr; n = n->next) {
            // A null field still gets an entry, as kNone, so that the positions keep matching
            // those of the field list.
            auto* f = static_cast<RepFieldO*>(n->item);
            layout.fields.emplace_back(f, historyFieldOf(f != nullptr && f->name != nullptr ? f->name : ""));
        }
    // A new context may lie at the address of an earlier one, and an entry still standing under it
    // would describe other fields.
    forgetLayout(c);
    gLayouts.push_back(std::move(layout));
    *context = c;
    return 1;
}

int32_t SchedRepJobHistoryGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<JobHisContextO*>(context);
    if (!ObjCheckType(c, REP_JOB_HIS_CONTEXT_MAGIC) || c->runs == nullptr || c->runs->first == nullptr ||
        !hasFields(params))
        return eRDGRNoMoreRecords;
    // The run leaves the list before it is checked, so after a return of 0 the next call goes on
    // with the following run instead of meeting the same one again.
    auto* run = static_cast<SchedInstStatusO*>(takeFirst(c->runs, &c->current));
    if (record == nullptr || !ObjCheckType(run, SCHED_INST_STATUS_MAGIC))
        return 0;
    const HistoryLayout* layout = layoutOf(c);
    RunMoments moments;
    // Values and fields are paired purely by position, so both lists are stepped together, with i
    // as the matching index into the layout.
    ListNodeO* value = record->values != nullptr ? record->values->first : nullptr;
    size_t i = 0;
    for (ListNodeO* n = params->fields->first; n != nullptr; n = n->next, i++) {
        if (value == nullptr || value->item == nullptr)
            return 0; /* a record shorter than its field list */
        auto* f = static_cast<RepFieldO*>(n->item);
        if (f == nullptr)
            return 0;
        const char* name = f->name != nullptr ? f->name : "";
        /* the layout made in Init, unless these are other fields */
        const HistoryField id = layout != nullptr && i < layout->fields.size() && layout->fields[i].first == f
                                    ? layout->fields[i].second
                                    : historyFieldOf(name);
        // The first field that fails ends the record; values filled before it stay as they are.
        if (fillHistoryField(id, name, static_cast<RepRecordFieldO*>(value->item), run, &moments) != 1)
            return 0;
        value = value->next;
    }
    return 1;
}

void SchedRepJobHistoryExit(void** context, RepDGParamsO*) {
    if (context == nullptr)
        return;
    // Has to run while *context still holds the address that is the layout's key, hence before the
    // context is released.
    forgetLayout(*context);
    auto* c = static_cast<JobHisContextO*>(*context);
    if (ObjCheckType(c, REP_JOB_HIS_CONTEXT_MAGIC))
        ObjRelease(&c->current);
    ObjRelease(context);
}

int32_t SchedRepJobHistoryGiveFields(ListO** list) {
    return giveFields(list, "jobhistory", "Loaded job history fields OK",
                      "Failed to load job history fields");
}

} /* extern "C" */
