// The schedule manager's report tables fetched from the running hvsched through the reports
// library, as a report asks for them, and written as CSV by the reports library; python3's csv
// module reads the rows back. The sets, jobs, run records and policies are seeded into the
// schedule database while the machine is down. Every table's field list is compared with the
// field stanzas of its fields file, and every value served with the type of its field.
// Dates and times are judged by GNU date. The live status of a running phase is judged on the
// filler itself: a run cannot be left open in the database across a start of the scheduler.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "messages/msgtypes.h"
#include "privseed.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"
#include "reports/repwrite.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedrep.h"
#include "schedtaskprobe.h"
#include "schedtest.h"

namespace {

using schedtest::dup;

/* ---- fetching a table as CSV ---- */

struct Bound {
    // Both ends are text, handed to the reports library as a report would give them. They are
    // inclusive: a test below finds a run by using its start second as lower and upper alike.
    std::string field, lower, upper;
};

/* fieldsOf - the table's field list from the running scheduler, or null */
ListO* fieldsOf(const std::string& table) {
    ListO* fields = nullptr;
    // The call goes to the running scheduler, so this is used from inside a probe process. On
    // success the caller owns the list; on failure whatever was put into it is released first.
    if (RepGetTableFieldsFromProc(&fields, "Schedule Manager", SysLocalMachineName(), table.c_str()) != 0) {
        ObjRelease(&fields);
        return nullptr;
    }
    return fields;
}

/* kindOf - the magic of the value objects of a field type */
uint32_t kindOf(int32_t type) {
    // The expected magic is read off a freshly made blank object, so the test needs no table of
    // its own from field types to object kinds. A type without a blank object gives 0.
    void* blank = nullptr;
    if (RepMakeBlankObject(&blank, type) != 1 || blank == nullptr)
        return 0;
    uint32_t magic = 0;
    ObjGetMagic(blank, &magic);
    ObjRelease(&blank);
    return magic;
}

/* writeCsv - in a probe: the table with the fields named (every field when none) and the
 * bounds, written as CSV with a header to file, the field names in record order to
 * file.fields, the number of records to file.count and one line per value whose object does
 * not fit its field's type to file.kinds; 0 when written, 2 no field list, 3 the fetch failed, 4 a field
 * unknown here, 5 the writing failed */
int writeCsv(const std::string& table, const std::vector<std::string>& names,
             const std::vector<Bound>& bounds, const std::string& file) {
    // Everything the test needs afterwards goes into files beside the CSV, because the probe is a
    // process of its own and can hand back only its small result number.
    hv::ScopedObject<ListO> offered(fieldsOf(table));
    if (offered.p == nullptr)
        return 2;
    hv::ScopedObject<ListO> asked(ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId()));
    // The loop condition includes names.empty(), so the loop does nothing when the caller named
    // fields. The entries are shared with the offered list, not copied.
    for (ListNodeO* n = offered.p->first; names.empty() && n != nullptr; n = n->next)
        ListAddLastItem(asked.p, n->item);
    for (const std::string& name : names) {
        RepFieldO* found = nullptr;
        // Names compare without regard to case, and the walk ends at the first match because found
        // is part of the condition.
        for (ListNodeO* n = offered.p->first; n != nullptr && found == nullptr; n = n->next)
            if (strcasecmp(name.c_str(), static_cast<RepFieldO*>(n->item)->name) == 0)
                found = static_cast<RepFieldO*>(n->item);
        if (found != nullptr) {
            ListAddLastItem(asked.p, found);
            continue;
        }
        /* a field the table does not offer: a copy of its first field renamed */
        RepFieldO* extra = nullptr;
        // The copy keeps the type and the other settings of a real field, so only the name can
        // make the scheduler refuse it. Renaming the offered field itself would change the list
        // that later names are looked up in.
        ObjDuplicateObject(&extra, offered.p->first->item, 1);
        MemFree(&extra->name);
        extra->name = dup(name.c_str());
        ListAddLastItem(asked.p, extra);
        // The list holds its own reference, so the local one is given back at once.
        ObjRelease(&extra);
    }
    // The records come back with their values in the order of the asked list, not in the order of
    // the fields file. readCsv takes its column names from this file, so both must follow the same
    // list.
    std::string order;
    for (ListNodeO* n = asked.p->first; n != nullptr; n = n->next)
        order += std::string(static_cast<RepFieldO*>(n->item)->name) + "\n";
    hvtest::WriteFile(file + ".fields", order);
    hv::ScopedObject<ListO> restrictions;
    // Without bounds the restriction list stays null, which asks for the whole table.
    if (!bounds.empty()) {
        restrictions.p = ListNewFromPool(REP_RESTRICTION_MAGIC, MemGetDefaultPoolId());
        for (const Bound& b : bounds) {
            RepRestrictionO* r = nullptr;
            ObjCreate(&r, RepRestrictionO, REP_RESTRICTION_MAGIC, REP_RESTRICTION_FORMAT,
                      MemGetDefaultPoolId());
            r->table = dup(table.c_str());
            r->field = dup(b.field.c_str());
            r->lowerText = dup(b.lower.c_str());
            r->upperText = dup(b.upper.c_str());
            ListAddLastItem(restrictions.p, r);
            ObjRelease(&r);
        }
    }
    hv::ScopedObject<RepTableInfoO> info;
    ObjCreate(info.out(), RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId());
    // Process and machine together address the scheduler: the process name is the one the fixture
    // starts it under in its start-of-day stanza.
    info.p->name = dup(table.c_str());
    info.p->process = dup("Schedule Manager");
    info.p->machine = dup(SysLocalMachineName());
    hv::ScopedObject<RepTableO> got;
    // A field the table does not know shows up here as a failed fetch with result 3. Tests that
    // expect a refusal check only for a nonzero result.
    if (RepGetTableFromProc(got.out(), info.p, asked.p, restrictions.p, nullptr, nullptr, nullptr) != 0 ||
        got.p == nullptr)
        return 3;
    std::string kinds;
    for (ListNodeO* r = got.p->records != nullptr ? got.p->records->first : nullptr; r != nullptr;
         r = r->next) {
        ListNodeO* f = asked.p->first;
        // Values and asked fields are walked in step, so the n-th value is judged by the type of
        // the n-th field asked for.
        for (ListNodeO* v = static_cast<RepRecordO*>(r->item)->values->first; v != nullptr && f != nullptr;
             v = v->next, f = f->next) {
            auto* value = static_cast<RepRecordFieldO*>(v->item);
            auto* field = static_cast<RepFieldO*>(f->item);
            // Only values in the normal state are judged, since N/A and Unknown are told by the
            // state alone. A normal value without an object counts as a misfit too.
            if (value->state == REP_STATE_NORMAL &&
                (value->value == nullptr || !ObjCheckType(value->value, kindOf(field->type))))
                kinds += std::string(field->name) + "\n";
        }
    }
    hvtest::WriteFile(file + ".kinds", kinds);
    hvtest::WriteFile(file + ".count", std::to_string(got.p->records != nullptr ? got.p->records->count : 0));
    std::string format;
    // Builds the row layout from the asked order: title and type give "%title,%type". The header
    // call below uses the same comma, so names and values line up.
    for (ListNodeO* n = asked.p->first; n != nullptr; n = n->next)
        format += std::string(format.empty() ? "" : ",") + "%" + static_cast<RepFieldO*>(n->item)->name;
    hv::ScopedObject<ListO> formatFields;
    if (RepFieldsInString(formatFields.out(), format.c_str(), asked.p) != REP_FIELD_FOUND)
        return 4;
    FILE* out = fopen(file.c_str(), "wb");
    if (out == nullptr)
        return 5;
    RepSetOutputEscaping(REP_ESCAPE_CSV);
    // The header comes first, and the records are written only if it succeeded; a failure of
    // either gives 5.
    bool written = RepOutputColHeadersFree(formatFields.p, out, "", "\n", "", ",") == 1 &&
                   RepOutputRecords(got.p->records, asked.p, formatFields.p, format.c_str(), out, 500, 1,
                                    nullptr, nullptr) == 1;
    // The file is closed before the result is returned, so the buffered rows are on disk when the
    // test process reads them.
    fclose(out);
    return written ? 0 : 5;
}

/* Rows - a CSV file as python3's csv module reads it: one map of field name to text per
 * record (the header row left out) */
using Row = std::map<std::string, std::string>;

// Column names are put in small letters here, so the tests look fields up in small letters
// whatever case the table offers them in. Every row gets an entry for every name in the fields
// file, in that order.
std::vector<Row> readCsv(const std::string& file) {
    std::vector<std::string> names;
    for (const std::string& line : hvtest::LinesStartingWith(file + ".fields", "")) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        names.push_back(lower);
    }
    // The script drops the header row and blank rows, joins the cells with the control character
    // 0x1f and turns a line break inside a cell into a backslash and an n. One output line is
    // therefore one record, even when a tree prints over several lines, and commas in a value
    // cannot split it.
    hvtest::RunResult r = hvtest::RunProgram(
        "/usr/bin/python3", {"-c",
                             "import csv, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                             "for row in rows[1:]:\n"
                             "    if row: print('\\x1f'.join(c.replace('\\n', '\\\\n') for c in row))",
                             file});
    std::vector<Row> rows;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        Row row;
        size_t at = 0;
        for (size_t i = 0; i < names.size(); i++) {
            // For the names a and b and the line x, 0x1f, y: the first pass finds the mark at 1,
            // stores x and moves to 2; the second finds none, stores y and moves to the line's
            // end. A line with too few cells gives empty texts for the rest, because substr at the
            // line's size is allowed.
            size_t end = line.find('\x1f', at);
            row[names[i]] = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? line.size() : end + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

/* byKey - the rows by the value of one field */
std::map<std::string, Row> byKey(const std::vector<Row>& rows, const std::string& key) {
    // Rows with the same key overwrite one another and the last one stays, so a test that checks
    // the size of the map also notices duplicates. at throws when the key field was not fetched.
    std::map<std::string, Row> out;
    for (const Row& row : rows)
        out[row.at(key)] = row;
    return out;
}

/* dateOf - GNU date's text of the moment in the format */
std::string dateOf(const std::string& moment, const std::string& format) {
    // The moment may be a local date and time or "@" with a count of seconds. The text is reckoned
    // in the test machine's time zone, so the expected values follow the zone instead of being
    // fixed in the tests.
    hvtest::RunResult r = hvtest::RunProgram("/bin/date", {"-d", moment, "+" + format}, {});
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

int32_t epochOf(const std::string& moment) {
    // An empty answer from date, as for a moment it cannot read, becomes 0 through atol.
    return int32_t(atol(dateOf(moment, "%s").c_str()));
}

/* fieldStanzas - the field names of a fields file of the tree, small letters */
std::vector<std::string> fieldStanzas(const std::string& table) {
    // The file name is the table's name in small letters followed by "fields": PolicyJobs is read
    // from policyjobsfields.
    std::string lower = table;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::vector<std::string> names;
    for (const std::string& line : hvtest::LinesStartingWith(
             std::string(HV_SOURCE_DIR) + "/config/reports/fields/" + lower + "fields", "[field:")) {
        // 7 is the length of "[field:". For "[field:Title]" the bracket stands at 12, so 12 - 7 =
        // 5 letters are taken and the name becomes title.
        std::string name = line.substr(7, line.find(']') - 7);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        names.push_back(name);
    }
    return names;
}

/* ---- what is seeded ---- */

bool addSet(const char* table, const char* name, void* data) {
    // The set is released whether or not it was stored; only the result of the database call
    // decides what is returned.
    JobGuiSetRecordO* set = schedtest::Set(name, data);
    bool ok = SchedDbAddSet(nullptr, nullptr, set, table) == 1;
    ObjRelease(&set);
    return ok;
}

/* selected - backup selections of the client with its plug-in node included */
BackupSelectionsO* selected(const char* client) {
    BackupSelectionsO* s = schedtest::Selections(client, "FILES", 2001);
    // Marks the first child of the tree's first root as selected, which is the plug-in node of the
    // client. This relies on the helper building a client with a node below it; a different shape
    // would make the chain of pointers fail.
    static_cast<GuiTreeDataO*>(s->tree->first->firstChild->object)->selection = 1;
    return s;
}

template <typename T> T* make(uint32_t magic, const char* format) {
    return schedtest::make<T>(magic, format);
}

ListO* list() {
    return ListNewFromPool(0, MemGetDefaultPoolId());
}

void append(ListO* to, void* item) {
    // The caller's reference passes to the list, so the item must not be released again
    // afterwards. The pointer itself stays usable as long as the list holds the item.
    ListAddLastItem(to, item);
    ObjRelease(&item);
}

// The tables show media 2 as "Any", 3 as "Specific ID" and 4 as "Group". The label text lands in
// the media label for 3 and in the group for 4, and is ignored for 2.
BackupTargetO* target(int32_t media, const char* label, int32_t timeout) {
    auto* t = SCHED_MAKE(BackupTargetO, BACKUP_TARGET);
    t->mediaChoice = media;
    t->anyDevice = media == 2 ? 1 : 0;
    if (media == 3)
        t->label = dup(label);
    if (media == 4)
        t->group = dup(label);
    t->reuse = 12;
    // The amount of 500 is stored for every target, but the flag that makes it count is set for a
    // specific medium only. That is how the test sees that T-Any reports N/A for its minimum space
    // although a number is there.
    t->minimumSet = media == 3 ? 1 : 0;
    t->minimumMb = 500;
    // A negative timeout leaves the extension out altogether, which must read differently from a
    // timeout of 0 h 0 min: T-Group shows N/A, while T-Any with 59 s shows 00:00:00.
    if (timeout >= 0) {
        t->extensions = list();
        auto* e = SCHED_MAKE(BackupTargetMediaToExtO, BACKUP_TARGET_MEDIA_TO_EXT);
        e->value = timeout;
        append(t->extensions, e);
    }
    return t;
}

// Every schedule gets the same moment, 21:30 on 15 March 2027, with the month counted from 1. The
// test reckons its expected system time from that very date, so the two have to change together.
ScheduleArgsO* schedule(int32_t type, int32_t method) {
    auto* s = SCHED_MAKE(ScheduleArgsO, SCHEDULE_ARGS);
    s->type = type;
    s->method = method;
    s->hour = 21;
    s->minute = 30;
    s->day = 15;
    s->month = 3;
    s->year = 2027;
    return s;
}

// Every options set keeps by number and by time at once, 4 generations and unit 2 with count 3,
// shown as "4" and "3 wks". Only the index life differs from set to set, as days or, with years
// set, as years.
AdvOptionsO* options(int32_t indexDays, int32_t years) {
    auto* o = SCHED_MAKE(AdvOptionsO, ADVOPTIONS);
    o->byGenerations = 1;
    o->generations = 4;
    o->byTime = 1;
    o->keepUnit = 2;
    o->keepCount = 3;
    o->extensions = list();
    auto* e = SCHED_MAKE(BackupIndexLifeExtO, BACKUP_INDEX_LIFE_EXT);
    e->set = 1;
    e->count = indexDays;
    e->years = years;
    append(o->extensions, e);
    return o;
}

// Runs while the machine is down, because it writes straight into the schedule database. The data
// is chosen so that fields which must read N/A often have something stored, which tells a rule in
// the table apart from a field that is merely empty.
int seedSets() {
    // A triggered schedule that still carries a method and a date: the test expects all its timed
    // fields as N/A in spite of them.
    ScheduleArgsO* trigger = schedule(JOB_SCHEDULE_TRIGGERED, JOB_REPEAT_DAYS_OF_WEEK);
    trigger->text = dup("Nightly trigger");
    ScheduleArgsO* weekdays = schedule(JOB_SCHEDULE_REPEATING, JOB_REPEAT_DAYS_OF_WEEK);
    weekdays->days[0] = 1; /* Sunday */
    weekdays->days[1] = 1; /* Monday */
    weekdays->days[3] = 1; /* Wednesday */
    // Index 0 is the first week and index 4 is shown as the last one, which gives "1---L" in the
    // report.
    weekdays->weeks[0] = 1;
    weekdays->weeks[4] = 1;
    weekdays->extensions = list();
    auto* priority = SCHED_MAKE(SchedulePriorityExtO, SCHEDULE_PRIORITY_EXT);
    priority->priority = 3;
    append(weekdays->extensions, priority);
    // The delay of 5400 s is 1 h 30 min and must be reported as 01:30:00.
    auto* retry = SCHED_MAKE(ScheduleRetryExtO, SCHEDULE_RETRY_EXT);
    retry->retries = 2;
    retry->delay = 5400;
    append(weekdays->extensions, retry);
    ScheduleArgsO* periodic = schedule(JOB_SCHEDULE_REPEATING, JOB_REPEAT_EVERY);
    periodic->unit = JOB_UNIT_DAYS;
    periodic->count = 3;
    periodic->extensions = list();
    // A retry extension with a delay but no retries: the report must give 0 retries and N/A for
    // the delay, not 10 minutes.
    auto* none = SCHED_MAKE(ScheduleRetryExtO, SCHEDULE_RETRY_EXT);
    none->delay = 600;
    append(periodic->extensions, none);
    ScheduleArgsO* monthly = schedule(JOB_SCHEDULE_ONCE, JOB_REPEAT_DAYS_OF_MONTH);
    // The days are stored from index 0, so 0 and 14 stand for the 1st and the 15th; together with
    // lastDay they give "1,15,last".
    monthly->monthDays[0] = 1;
    monthly->monthDays[14] = 1;
    monthly->lastDay = 1;

    AdvOptionsO* weeks = options(14, 0);
    // The duplicate names other sets and keeps its own life, unit 1 with count 10, reported as "10
    // days". The set names are plain text here; the report shows them as they are stored.
    weeks->duplicate = 1;
    weeks->dupScheduleSet = dup("S-Everyday");
    weeks->dupTargetSet = dup("T-Any");
    weeks->dupKeepUnit = 1;
    weeks->dupKeepCount = 10;
    weeks->preScript = 1;
    weeks->preScriptName = dup("pre.sh");
    weeks->preScriptArgs = dup("-x");
    AdvOptionsO* days = options(10, 0);
    // Kind 1 is reported as an archive. The 4 generations that options stored are still there, but
    // the test wants N/A, since an archive is not kept by number.
    days->kind = 1;
    AdvOptionsO* restore = options(14, 0);
    restore->compression = 1;
    // Verify and duplicate are set on purpose: both apply to backups only, so a restore set has to
    // show N/A for them even though the flags are on.
    restore->verify = 1;
    restore->duplicate = 1;

    auto* restoreSelections = SCHED_MAKE(RestoreSelectionsO, RESTORE_SELECTIONS);
    BackupSelectionsO* from = selected("c2");
    restoreSelections->tree = from->tree;
    // The tree changes owner. Clearing the old pointer before the release keeps the tree from
    // being released together with the selections it came from.
    from->tree = nullptr;
    ObjRelease(&from);

    // The chain ends at the first set that cannot be stored, and the nonzero result makes the
    // seeding fail in the test instead of leaving a half-filled database behind unnoticed.
    bool ok =
        addSet("BackupTargetSets", "T-Specific", target(3, "LBL001", 5400)) &&
        addSet("BackupTargetSets", "T-Any", target(2, nullptr, 59)) &&
        addSet("BackupTargetSets", "T-Group", target(4, "Weekly", -1)) &&
        addSet("ScheduleSets", "S-Trigger", trigger) && addSet("ScheduleSets", "S-Weekdays", weekdays) &&
        addSet("ScheduleSets", "S-Periodic", periodic) &&
        addSet("ScheduleSets", "S-Everyday", schedule(JOB_SCHEDULE_REPEATING, JOB_REPEAT_EVERY_DAY)) &&
        addSet("ScheduleSets", "S-Monthly", monthly) && addSet("BackupAdOptsSets", "A-Weeks", weeks) &&
        addSet("BackupAdOptsSets", "A-Days", days) && addSet("BackupAdOptsSets", "A-Years", options(2, 1)) &&
        addSet("RestoreAdOptsSets", "R-Opts", restore) &&
        addSet("BackupSelectionSets", "Files", selected("c1")) &&
        addSet("RestoreSelectionSets", "R-Sel", restoreSelections) &&
        addSet("BackupSelOptionsSets", "Opts", ObjStringNew("options"));
    return ok ? 0 : 1;
}

/* backupJob - a backup job of the sets named (own data for those not named) */
int32_t backupJob(const char* title, const char* selections, const char* schedule, const char* target,
                  const char* options, BackupTargetO* ownTarget) {
    // The job is built as the GUI form and then converted, so the record has the shape that a
    // submitted job would have. The report has to go the other way, from the record back to the
    // form's fields.
    auto* form = SCHED_MAKE(BackupArgsO, BACKUP_ARGS);
    form->title = dup(title);
    form->server = dup(SysLocalMachineName());
    form->selectionSet = dup(selections);
    form->scheduleSet = dup(schedule);
    form->targetSet = dup(target);
    form->optionsSet = dup(options);
    // The job's own selections are given even when a selection set is named; client and plug-in,
    // c1 and FILES in the expected row, are in them as well.
    form->selections = selected("c1");
    form->target = ownTarget;
    JobRecordO* record = nullptr;
    // An id of 0 stands for failure. It is set back to 0 after a failed store too, so that
    // seedJobs needs only one test for all jobs.
    int32_t id = 0;
    if (GuiConvertGuiBackupJobToJobRecord(&record, form, 0) != 1 || SchedDbAddJob(&id, record) != 1)
        id = 0;
    ObjRelease(&record);
    ObjRelease(&form);
    return id;
}

/* restoreJob - a restore job naming the selection set, or with its own selections of a
 * target client */
int32_t restoreJob(const char* title, const char* selectionSet, const char* client) {
    auto* form = SCHED_MAKE(RestoreArgsO, RESTORE_ARGS);
    form->title = dup(title);
    form->server = dup(SysLocalMachineName());
    form->selectionSet = dup(selectionSet);
    form->optionsSet = dup("R-Opts");
    form->selections = SCHED_MAKE(RestoreSelectionsO, RESTORE_SELECTIONS);
    BackupSelectionsO* from = selected("c2");
    // As in seedSets, the tree is moved and the old pointer cleared before the source is released.
    form->selections->tree = from->tree;
    from->tree = nullptr;
    ObjRelease(&from);
    // A target client is a single root node in a tree of its own. Without one the clients tree
    // stays null and the job has no restore client to show.
    if (client != nullptr) {
        form->selections->clients = TreeNewFromPool(MemGetDefaultPoolId());
        GuiTreeDataO* node = schedtest::Node(2, client);
        TreeAddRootItem(node, form->selections->clients);
        ObjRelease(&node);
    }
    JobRecordO* record = nullptr;
    int32_t id = 0;
    if (GuiConvertGuiRestoreJobToJobRecord(&record, form, 0) != 1 || SchedDbAddJob(&id, record) != 1)
        id = 0;
    ObjRelease(&record);
    ObjRelease(&form);
    return id;
}

int32_t otherJob(int32_t type, const char* title, ScheduleArgsO* reportSchedule) {
    // The record is made directly, without a GUI form, so that jobs can be seeded which no form
    // describes: a type the table does not know, or a backup whose only phase has no plug-in.
    JobRecordO* record = schedtest::Job(type, title, {schedtest::Phase("Now")});
    // A report job carries its schedule in an extension of the record, not in a named set. The
    // table must find it there, while the schedule set's name stays N/A.
    if (reportSchedule != nullptr) {
        record->extensions = list();
        auto* e = SCHED_MAKE(ReportJobExtensionO, REPORT_JOB_EXTENSION);
        e->scheduleArgs = reportSchedule;
        append(record->extensions, e);
    }
    int32_t id = 0;
    if (SchedDbAddJob(&id, record) != 1)
        id = 0;
    ObjRelease(&record);
    return id;
}

/* run - one closed run of a job phase with its transfer statistics */
bool run(int32_t job, int32_t instance, int32_t phase, int32_t start, int32_t seconds, int64_t bytes,
         int32_t transferTime) {
    // A run is two entries for the same job, instance and phase: the start, and the closing text
    // seconds later. The report's end time and run time come from these two moments.
    if (SchedDbAddChangeAt(job, instance, phase, SCHED_JOB_STARTED, nullptr, start) != 1 ||
        SchedDbAddChangeAt(job, instance, phase, "Job completed OK", nullptr, start + seconds) != 1)
        return false;
    // The statistics are stored per job and instance, without a phase. They give the transfer
    // size, and with the transfer time also the rate.
    auto* data = SCHED_MAKE(SchedInstanceDataO, JOB_INSTANCE_DATA);
    data->jobId = job;
    data->instance = instance;
    data->extension = list();
    auto* stats = SCHED_MAKE(JobTransferStatsO, JOB_TRANSFER_STATS);
    stats->bytes = bytes;
    stats->transferTime = transferTime;
    append(data->extension, stats);
    bool ok = SchedDbStoreInstanceData(data) == 1;
    ObjRelease(&data);
    return ok;
}

SchedQuasiJobO* policyJob(const char* policy, const char* name, std::vector<int32_t> made, bool inactive) {
    auto* q = SCHED_MAKE(SchedQuasiJobO, SCHED_QUASI_JOB);
    q->name = dup(name);
    q->policy = dup(policy);
    q->selectionSet = dup("Files");
    q->optionsSet = dup("Opts");
    q->targetSet = dup("T-Any");
    q->scheduleSet = dup("S-Everyday");
    // No options set is filled in here, which is why the policy's job shows N/A for its advanced
    // options.
    q->inactive = inactive ? 1 : 0;
    // With no job made the list stays null instead of empty; the table must show that as N/A and
    // not as an empty text.
    if (!made.empty()) {
        q->made = ListNewFromPool(SCHED_POLICY_JOB_MAGIC, MemGetDefaultPoolId());
        for (int32_t id : made) {
            auto* m = SCHED_MAKE(SchedPolicyJobO, SCHED_POLICY_JOB);
            m->jobId = id;
            m->policy = dup(policy);
            m->job = dup(name);
            m->client = dup("a");
            append(q->made, m);
        }
    }
    return q;
}

bool addPolicy(const char* name, std::vector<SchedQuasiJobO*> jobs,
               std::vector<std::pair<const char*, int32_t>> clients) {
    auto* p = SCHED_MAKE(SchedPolicyO, SCHED_POLICY);
    p->name = dup(name);
    // Only the warning event is named. The failure event is left unset, so that the report's
    // "None" for it can be checked.
    p->warningEvent = dup("PolWarn");
    // Missing jobs or clients leave the list null, so the tables have to cope with policies that
    // lack one list or both. The jobs passed in belong to the policy from here on.
    if (!jobs.empty()) {
        p->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
        for (SchedQuasiJobO* q : jobs)
            append(p->jobs, q);
    }
    if (!clients.empty()) {
        p->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
        for (auto& [client, status] : clients) {
            auto* c = SCHED_MAKE(SchedPolicyClientO, SCHED_POLICY_CLIENT);
            c->name = dup(client);
            // The status is stored exactly as given, so a value outside the known ones can be put
            // into the database for the test of Unknown.
            c->status = status;
            append(p->clients, c);
        }
    }
    bool ok = SchedDbAddPolicy(p) == 1;
    ObjRelease(&p);
    return ok;
}

// The same ten names as in SchedReportTables, in another order of no importance. A new table has
// to be added here as well, or the comparison with its fields file will not cover it.
const char* const kTables[] = {"BackupTargets",   "Schedules",  "JobDefinitions", "JobHistory",
                               "AdvancedOptions", "Selections", "SelOptions",     "PolicyJobs",
                               "PolicyClients",   "Policies"};

class SchedRepLive : public ::testing::Test {
protected:
    // The machine is only prepared, not started, so that a test can seed the database offline
    // first. The order in a test is therefore seeding, then start, then fetches.
    void SetUp() override {
        hvtest::MachineOptions options;
        // With Do Crash on, the scheduler ends itself on an internal error. A filler that treated
        // odd stored data as such an error would take the scheduler down, and the following
        // fetches would fail.
        options.configureExtra = "[Details]\nServer=TRUE\n[Trace]\nDo Crash=TRUE\n";
        options.programs = schedtaskprobe::serverPrograms();
        options.procmgr =
            hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Schedule Manager", 3, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::TempHome& home = machine_->home;
        // The database directory has to exist before the offline seeding, which comes ahead of the
        // first start.
        mkdir(home.file("db").c_str(), 0700);
        /* the reports library serves a table only with the system time known; the old run
         * records stay through the purge */
        home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        home.write(
            "config/scheduler.cfg",
            "[Jobs]\nMaximum Active=0\n[Purge]\nOthers in database=100000\nReports in database=100000\n");
    }
    void TearDown() override { machine_->Shutdown(); }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }

    void start() {
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        // Waiting for this trace line keeps a fetch from reaching the scheduler before its
        // handlers are in place. The wait ends after 60 seconds and then shows the scheduler's
        // traces.
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return traces().find("Installed handlers - entering message loop") != std::string::npos; },
            std::chrono::seconds(60)))
            << traces();
    }

    /* fetch - the table as CSV: the probe's result, the rows in *rows */
    int fetch(const std::string& table, const std::vector<std::string>& names, std::vector<Row>* rows,
              const std::vector<Bound>& bounds = {}) {
        // The counter is raised before it is used, so after a fetch "t" with the value of fetches_
        // is still the name of that fetch's files. The test of empty tables relies on this to find
        // its count file.
        std::string file = machine_->home.file("t" + std::to_string(++fetches_) + ".csv");
        int result = hvtest::runProbe("Report probe", [=] { return writeCsv(table, names, bounds, file); });
        // The caller's rows are emptied when a fetch fails, so rows of an earlier fetch cannot be
        // taken for the new ones.
        if (rows != nullptr)
            *rows = result == 0 ? readCsv(file) : std::vector<Row>{};
        // Misfits are gathered over all fetches of a test and checked once near its end, so one
        // comparison with the empty text covers every table fetched before it.
        if (result == 0)
            kinds_ += hvtest::ReadFile(file + ".kinds");
        return result;
    }

    std::unique_ptr<hvtest::Machine> machine_;
    int fetches_ = 0;
    std::string kinds_; /* the fields of values that did not fit their type */
};

// The five set tables, every field of every set: each value as the set's data gives it, a
// timed field N/A for a triggered schedule, days of week Monday first, a schedule's system
// time as GNU date reckons the local date and time, spans of seconds as hours and minutes,
// index lives in weeks, days or years, restore options without the backup-only fields. A
// Selections report asking for another field fails as a whole.
TEST_F(SchedRepLive, TheSetTablesListEverySetFieldByField) {
    ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(), seedSets), 0);
    start();

    std::vector<Row> rows;
    ASSERT_EQ(fetch("BackupTargets", {}, &rows), 0) << traces();
    std::map<std::string, Row> targets = byKey(rows, "btargsetname");
    // Three rows in a map of three names: no set is missing and none is listed twice.
    ASSERT_EQ(targets.size(), 3u);
    const Row& specific = targets["T-Specific"];
    EXPECT_EQ(specific.at("targetmedia"), "Specific ID");
    EXPECT_EQ(specific.at("targetmediaid"), "LBL001");
    EXPECT_EQ(specific.at("group"), "N/A");
    EXPECT_EQ(specific.at("anydevice"), "No");
    EXPECT_EQ(specific.at("reusemedia"), "any");
    EXPECT_EQ(specific.at("specminspace"), "Yes");
    EXPECT_EQ(specific.at("minspace"), "500");
    EXPECT_EQ(specific.at("mediatimeout"), "Yes");
    // The seeded 5400 s: 5400 / 3600 = 1 hour and 90 % 60 = 30 minutes.
    EXPECT_EQ(specific.at("mediatimeouttime"), "01:30:00");
    const Row& any = targets["T-Any"];
    EXPECT_EQ(any.at("targetmedia"), "Any");
    EXPECT_EQ(any.at("targetmediaid"), "N/A");
    EXPECT_EQ(any.at("group"), "N/A");
    EXPECT_EQ(any.at("devicetree"), "N/A");
    // 500 is stored here as well, but without the flag that puts it in force.
    EXPECT_EQ(any.at("minspace"), "N/A");
    EXPECT_EQ(any.at("mediatimeouttime"), "00:00:00") << "59 s is 0 h 0 min, not N/A";
    const Row& group = targets["T-Group"];
    EXPECT_EQ(group.at("targetmedia"), "Group");
    EXPECT_EQ(group.at("group"), "Weekly");
    EXPECT_EQ(group.at("mediatimeouttime"), "N/A");
    EXPECT_EQ(group.at("mediatimeout"), "No");

    ASSERT_EQ(fetch("Schedules", {}, &rows), 0) << traces();
    std::map<std::string, Row> schedules = byKey(rows, "schedsetname");
    ASSERT_EQ(schedules.size(), 5u);
    const Row& trigger = schedules["S-Trigger"];
    EXPECT_EQ(trigger.at("schedtype"), "trigger");
    EXPECT_EQ(trigger.at("trigger"), "Nightly trigger");
    // These fields have data behind them, since the trigger schedule was seeded with a date and a
    // method; being triggered overrides all of it.
    for (const char* timed : {"scheduledsystime", "scheduledtime", "scheduleddate", "method", "repeatperiod",
                              "daysofweek", "daysofmonth", "weeksofmonth"})
        EXPECT_EQ(trigger.at(timed), "N/A") << timed;
    const Row& weekdays = schedules["S-Weekdays"];
    EXPECT_EQ(weekdays.at("trigger"), "N/A");
    EXPECT_EQ(weekdays.at("method"), "days of week");
    // Storage starts the week on Sunday: indexes 0, 1 and 3 are Sunday, Monday and Wednesday. The
    // report starts on Monday, so Sunday moves from the first place to the seventh.
    EXPECT_EQ(weekdays.at("daysofweek"), "M-W---S") << "Monday first, Sunday last";
    EXPECT_EQ(weekdays.at("weeksofmonth"), "1---L");
    EXPECT_EQ(weekdays.at("daysofmonth"), "N/A");
    EXPECT_EQ(weekdays.at("scheduledsystime"), std::to_string(epochOf("2027-03-15 21:30:00")));
    EXPECT_EQ(weekdays.at("scheduledtime"), "21:30:00");
    EXPECT_EQ(weekdays.at("scheduleddate"), dateOf("2027-03-15", "%d %b %Y"));
    EXPECT_EQ(weekdays.at("priority"), "3");
    EXPECT_EQ(weekdays.at("retries"), "2");
    EXPECT_EQ(weekdays.at("retrydelay"), "01:30:00");
    EXPECT_EQ(weekdays.at("repeatperiod"), "N/A");
    const Row& periodic = schedules["S-Periodic"];
    EXPECT_EQ(periodic.at("method"), "periodic");
    // Unit days with a count of 3. A schedule for every day repeats too, but has no period of its
    // own and shows N/A further down.
    EXPECT_EQ(periodic.at("repeatperiod"), "3 days");
    EXPECT_EQ(periodic.at("retries"), "0");
    EXPECT_EQ(periodic.at("retrydelay"), "N/A") << "no delay without a retry";
    EXPECT_EQ(periodic.at("priority"), "N/A");
    EXPECT_EQ(schedules["S-Everyday"].at("repeatperiod"), "N/A");
    EXPECT_EQ(schedules["S-Everyday"].at("retries"), "N/A");
    const Row& monthly = schedules["S-Monthly"];
    EXPECT_EQ(monthly.at("schedtype"), "once");
    EXPECT_EQ(monthly.at("daysofmonth"), "1,15,last");
    EXPECT_EQ(monthly.at("repeatperiod"), "N/A");

    ASSERT_EQ(fetch("AdvancedOptions", {}, &rows), 0) << traces();
    // Three backup sets and one restore set, held in two different database tables and served as
    // one report table.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back().at("aoptssetname"), "R-Opts") << "restore sets come after the backup sets";
    std::map<std::string, Row> options = byKey(rows, "aoptssetname");
    const Row& weeks = options["A-Weeks"];
    EXPECT_EQ(weeks.at("jobtype"), "Backup");
    EXPECT_EQ(weeks.at("backuptype"), "Backup");
    EXPECT_EQ(weeks.at("backupkeepcount"), "4");
    EXPECT_EQ(weeks.at("keeptime"), "3 wks");
    EXPECT_EQ(weeks.at("offlineindex"), "Yes");
    // 14 divides by 7 and is shown as 2 weeks, 10 does not and stays "10 days", and a count of 2
    // with the years flag reads "2 yrs".
    EXPECT_EQ(weeks.at("offlineindextime"), "2 wks") << "14 days";
    EXPECT_EQ(weeks.at("dupschedset"), "S-Everyday");
    EXPECT_EQ(weeks.at("duptargset"), "T-Any");
    EXPECT_EQ(weeks.at("origlife"), "No");
    EXPECT_EQ(weeks.at("owndiscardlife"), "Yes");
    EXPECT_EQ(weeks.at("ownlifelength"), "10 days");
    EXPECT_EQ(weeks.at("prescript"), "pre.sh");
    EXPECT_EQ(weeks.at("prescriptarg"), "-x");
    EXPECT_EQ(weeks.at("postscript"), "N/A");
    const Row& days = options["A-Days"];
    EXPECT_EQ(days.at("backuptype"), "Archive");
    EXPECT_EQ(days.at("keepfornumbacks"), "N/A") << "an archive is not kept by number";
    EXPECT_EQ(days.at("backupkeepcount"), "N/A");
    EXPECT_EQ(days.at("offlineindextime"), "10 days");
    EXPECT_EQ(days.at("dupschedset"), "N/A");
    EXPECT_EQ(options["A-Years"].at("offlineindextime"), "2 yrs");
    const Row& restore = options["R-Opts"];
    // The job type comes from the table the set was stored in. The fields below are N/A although
    // verify, duplicate and the keep time were all seeded.
    EXPECT_EQ(restore.at("jobtype"), "Restore");
    for (const char* backupOnly :
         {"backuptype", "verify", "duplicate", "keepfortime", "keeptime", "dupschedset"})
        EXPECT_EQ(restore.at(backupOnly), "N/A") << backupOnly;
    EXPECT_EQ(restore.at("compress"), "Yes");
    EXPECT_EQ(restore.at("offlineindextime"), "2 wks");

    ASSERT_EQ(fetch("Selections", {}, &rows), 0) << traces();
    // The rows are taken by position here, so this also checks that the backup selections come
    // before the restore selections.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("selsetname"), "Files");
    EXPECT_EQ(rows[1].at("selsetname"), "R-Sel");
    EXPECT_NE(rows[0].at("tree").find("c1"), std::string::npos) << rows[0].at("tree");
    EXPECT_NE(rows[1].at("tree").find("c2"), std::string::npos) << rows[1].at("tree");
    // anydevice belongs to the backup targets. The other two fields are good, yet the whole report
    // has to fail and not merely leave a column out.
    EXPECT_NE(fetch("Selections", {"selsetname", "tree", "anydevice"}, nullptr), 0);

    ASSERT_EQ(fetch("SelOptions", {}, &rows), 0) << traces();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("seloptssetname"), "Opts");
    EXPECT_EQ(kinds_, "") << "values whose object does not fit the field's type";
}

// Every table offers exactly the fields of its fields file, and a table without rows answers
// none: no sets, jobs, runs or policies are seeded.
TEST_F(SchedRepLive, EveryTableOffersTheFieldsOfItsFieldsFileAndAnEmptyTableNoRows) {
    start();
    std::string file = machine_->home.file("fields.notes");
    // The probe cannot fill variables of the test, so it leaves one line per table in a notes
    // file, the table's name and a colon followed by its fields, in small letters like the names
    // from the fields files.
    ASSERT_EQ(hvtest::runProbe("Report probe",
                               [file] {
                                   for (const char* table : kTables) {
                                       hv::ScopedObject<ListO> fields(fieldsOf(table));
                                       std::string line = std::string(table) + ":";
                                       // A table that gives no list still writes its line, without
                                       // fields, so the comparison below fails for that table by
                                       // name.
                                       for (ListNodeO* n = fields.p != nullptr ? fields.p->first : nullptr;
                                            n != nullptr; n = n->next)
                                           line += " " + std::string(static_cast<RepFieldO*>(n->item)->name);
                                       std::transform(line.begin(), line.end(), line.begin(), ::tolower);
                                       hvtest::AppendLine(file, line);
                                   }
                                   return 0;
                               }),
              0);
    for (const char* table : kTables) {
        std::string lower = table;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        std::vector<std::string> lines = hvtest::LinesStartingWith(file, lower + ":");
        ASSERT_EQ(lines.size(), 1u) << table;
        std::vector<std::string> offered;
        // Skips the name and the colon; the stream then splits the rest at the blanks.
        std::istringstream words(lines[0].substr(strlen(table) + 1));
        for (std::string w; words >> w;)
            offered.push_back(w);
        std::vector<std::string> stanzas = fieldStanzas(table);
        // Without this, a fields file that was not found and a table that offered nothing would
        // compare as equal.
        EXPECT_FALSE(stanzas.empty()) << table;
        // Both sides are sorted, so only the set of names counts and not their order.
        std::sort(offered.begin(), offered.end());
        std::sort(stanzas.begin(), stanzas.end());
        EXPECT_EQ(offered, stanzas) << table;
    }
    for (const char* table : kTables) {
        EXPECT_EQ(fetch(table, {}, nullptr), 0) << table << "\n" << traces();
        // A failed fetch and an empty table both give no rows; the count written by the probe
        // shows that the table really was served and held 0 records.
        EXPECT_EQ(hvtest::ReadFile(machine_->home.file("t" + std::to_string(fetches_) + ".csv.count")), "0")
            << table;
    }
}

/* seedJobs - the sets, seven jobs and three runs of the first, whose id goes to the notes */
int seedJobs(const std::string& notes) {
    // The results 1, 2 and 3 tell which stage failed: the sets, a job or a run.
    if (seedSets() != 0)
        return 1;
    ScheduleArgsO* reportSchedule = schedule(JOB_SCHEDULE_REPEATING, JOB_REPEAT_DAYS_OF_WEEK);
    reportSchedule->days[2] = 1; /* Tuesday */
    // No target set is named here, so the job's own target has to supply the target fields. The
    // next job names T-Deleted, which is not seeded anywhere and stands for a set that was removed
    // later.
    int32_t own = backupJob("OwnTarget", "Files", "S-Weekdays", nullptr, "A-Weeks", target(2, nullptr, 5400));
    int32_t gone = backupJob("GoneTarget", "Files", "S-Trigger", "T-Deleted", "A-Days", nullptr);
    int32_t named = backupJob("NamedTarget", "Files", "S-Weekdays", "T-Specific", "A-Weeks", nullptr);
    int32_t restoreSet = restoreJob("RestoreSet", "R-Sel", nullptr);
    int32_t restoreOwn = restoreJob("RestoreOwn", nullptr, "c9");
    int32_t report = otherJob(3, "Report", reportSchedule);
    int32_t broken = otherJob(JOB_TYPE_BACKUP, "Broken", nullptr); /* no plug-in: no GUI form */
    for (int32_t id : {own, gone, named, restoreSet, restoreOwn, report, broken})
        if (id == 0)
            return 2;
    // The seeding runs apart from the test, so the id that the database chose goes back through a
    // file.
    hvtest::WriteFile(notes, std::to_string(own) + "\n");
    // The moments are picked around a period of March: a minute before the 31st begins, noon of
    // the 31st and a day in February.
    const int32_t march30 = epochOf("2026-03-30 23:59:00"), march31 = epochOf("2026-03-31 12:00:00"),
                  february = epochOf("2026-02-28 10:00:00");
    // The rates follow from these figures: 1000000 bytes in 100 s give 10000, while a time of 0
    // must give the byte count itself. In 0x01000001 the upper byte holds the retry number and the
    // low part is phase 1, the only part the report shows.
    bool ok = run(own, 1, 1, march30, 20, 123456789, 0) && run(own, 2, 1, march31, 3600, 1000000, 100) &&
              run(own, 3, 0x01000001, february, 60, 5, 1);
    return ok ? 0 : 3;
}

// The job definitions: a job's own target where it names none, Unknown for a target set that
// is gone, the named set's fields where it names one; a restore job has no target fields and
// no selections of a named set to show, its own target client; a report job's schedule is its
// report extension's; a job of an unknown type lists its record fields but fails a report that
// asks for a set field; a job whose GUI form cannot be built lists its record's fields and
// Unknown for every set field. The run history: every run, the runs started in March up to
// the 31st at midnight, the runs of one start second; dates and times as GNU date gives them.
TEST_F(SchedRepLive, TheJobTablesListJobsWithTheirSetsAndTheRunsOfAPeriod) {
    std::string ids = machine_->home.file("ids.notes");
    ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(), [ids] { return seedJobs(ids); }), 0);
    const std::string own = hvtest::LinesStartingWith(ids, "").at(0);
    start();

    std::vector<Row> rows;
    ASSERT_EQ(
        fetch("JobDefinitions",
              {"title",           "jobdefinitionid", "type",         "policy",          "clientname",
               "restoreclient",   "plugin",          "btargsetname", "schedsetname",    "aoptssetname",
               "selsetname",      "seloptssetname",  "targetmedia",  "anydevice",       "mediatimeouttime",
               "schedtype",       "daysofweek",      "jobtype",      "backupkeepcount", "tree",
               "selectionoptions"},
              &rows),
        0)
        << traces();
    std::map<std::string, Row> jobs = byKey(rows, "title");
    // Every job is listed, the one whose form cannot be built included.
    ASSERT_EQ(jobs.size(), 7u);
    const Row& ownTarget = jobs["OwnTarget"];
    EXPECT_EQ(ownTarget.at("jobdefinitionid"), own);
    EXPECT_EQ(ownTarget.at("type"), "Backup");
    EXPECT_EQ(ownTarget.at("policy"), "N/A");
    EXPECT_EQ(ownTarget.at("clientname"), "c1");
    EXPECT_EQ(ownTarget.at("plugin"), "FILES");
    EXPECT_EQ(ownTarget.at("restoreclient"), "N/A");
    EXPECT_EQ(ownTarget.at("btargsetname"), "N/A");
    // Named set and own data are told apart here: the set's name is N/A, yet the target fields
    // have values.
    EXPECT_EQ(ownTarget.at("targetmedia"), "Any") << "the job's own target";
    EXPECT_EQ(ownTarget.at("schedsetname"), "S-Weekdays");
    EXPECT_EQ(ownTarget.at("daysofweek"), "M-W---S");
    EXPECT_EQ(ownTarget.at("aoptssetname"), "A-Weeks");
    EXPECT_EQ(ownTarget.at("backupkeepcount"), "4");
    EXPECT_EQ(ownTarget.at("jobtype"), "Backup");
    EXPECT_EQ(ownTarget.at("selsetname"), "Files");
    EXPECT_NE(ownTarget.at("tree").find("c1"), std::string::npos);
    EXPECT_EQ(ownTarget.at("seloptssetname"), "N/A");
    const Row& goneTarget = jobs["GoneTarget"];
    EXPECT_EQ(goneTarget.at("btargsetname"), "T-Deleted");
    // Unknown, not N/A: the job does name a target set, but its data cannot be had. The schedule
    // fields checked next still come from their own set, so one lost set does not spoil the
    // others.
    for (const char* field : {"targetmedia", "anydevice", "mediatimeouttime"})
        EXPECT_EQ(goneTarget.at(field), "Unknown") << field;
    EXPECT_EQ(goneTarget.at("schedtype"), "trigger");
    EXPECT_EQ(goneTarget.at("daysofweek"), "N/A");
    const Row& namedTarget = jobs["NamedTarget"];
    EXPECT_EQ(namedTarget.at("btargsetname"), "T-Specific");
    EXPECT_EQ(namedTarget.at("targetmedia"), "Specific ID");
    EXPECT_EQ(namedTarget.at("mediatimeouttime"), "01:30:00");
    const Row& restoreSet = jobs["RestoreSet"];
    EXPECT_EQ(restoreSet.at("type"), "Restore");
    EXPECT_EQ(restoreSet.at("btargsetname"), "N/A");
    // A restore has no backup target at all, so N/A is right here where the lost set above gives
    // Unknown.
    for (const char* field : {"targetmedia", "anydevice", "mediatimeouttime"})
        EXPECT_EQ(restoreSet.at(field), "N/A") << field;
    EXPECT_EQ(restoreSet.at("selsetname"), "R-Sel");
    EXPECT_EQ(restoreSet.at("tree"), "Unknown") << "a named selection set of a restore job";
    EXPECT_EQ(restoreSet.at("jobtype"), "Restore");
    EXPECT_EQ(restoreSet.at("backupkeepcount"), "N/A");
    EXPECT_EQ(restoreSet.at("aoptssetname"), "R-Opts");
    const Row& restoreOwn = jobs["RestoreOwn"];
    EXPECT_EQ(restoreOwn.at("restoreclient"), "c9");
    // c2 is the client in the job's own selections, and c9 above is where the data goes.
    EXPECT_NE(restoreOwn.at("tree").find("c2"), std::string::npos) << restoreOwn.at("tree");
    const Row& broken = jobs["Broken"];
    EXPECT_EQ(broken.at("type"), "Backup") << "the record's own fields";
    EXPECT_EQ(broken.at("policy"), "N/A");
    // The names of the sets are part of the form too, so they are Unknown along with the fields of
    // the sets.
    for (const char* field : {"btargsetname", "schedsetname", "selsetname", "targetmedia", "schedtype",
                              "jobtype", "tree", "selectionoptions"})
        EXPECT_EQ(broken.at(field), "Unknown") << field;
    const Row& report = jobs["Report"];
    EXPECT_EQ(report.at("type"), "Report");
    EXPECT_EQ(report.at("schedsetname"), "N/A");
    EXPECT_EQ(report.at("schedtype"), "repeating") << "the report extension's schedule";
    // Day index 2 is Tuesday and takes the second place in a week that begins on Monday.
    EXPECT_EQ(report.at("daysofweek"), "-T-----");
    EXPECT_EQ(report.at("plugin"), "N/A");
    for (const char* field : {"targetmedia", "jobtype", "tree", "selectionoptions"})
        EXPECT_EQ(report.at(field), "N/A") << field;

    ASSERT_EQ(fetch("JobHistory", {}, &rows), 0) << traces();
    ASSERT_EQ(rows.size(), 3u);
    std::map<std::string, Row> runs = byKey(rows, "instanceid");
    const int32_t march30 = epochOf("2026-03-30 23:59:00");
    const Row& first = runs["1"];
    EXPECT_EQ(first.at("jobdefinitionid"), own);
    EXPECT_EQ(first.at("exitstatus"), "Job completed OK");
    EXPECT_EQ(first.at("startsystime"), std::to_string(march30));
    // The "@" form makes date read the seconds directly, so the expected day and time follow from
    // the seeded number alone.
    EXPECT_EQ(first.at("startdate"), dateOf("@" + std::to_string(march30), "%d %b %Y"));
    EXPECT_EQ(first.at("starttime"), dateOf("@" + std::to_string(march30), "%H:%M:%S"));
    EXPECT_EQ(first.at("endsystime"), std::to_string(march30 + 20));
    EXPECT_EQ(first.at("endtime"), dateOf("@" + std::to_string(march30 + 20), "%H:%M:%S"));
    EXPECT_EQ(first.at("enddate"), dateOf("@" + std::to_string(march30 + 20), "%d %b %Y"));
    EXPECT_EQ(first.at("runtime"), "20");
    EXPECT_EQ(first.at("transfersize"), "123456789");
    EXPECT_EQ(first.at("transferrate"), "123456789") << "a transfer time of 0";
    EXPECT_EQ(first.at("runningstatus"), "N/A");
    // 1000000 bytes / 100 s.
    EXPECT_EQ(runs["2"].at("transferrate"), "10000");
    EXPECT_EQ(runs["3"].at("phaseid"), "1") << "the retry number is not part of the phase";

    ASSERT_EQ(
        fetch("JobHistory", {"instanceid", "startdate"}, &rows, {{"startdate", "2026/03/01", "2026/03/31"}}),
        0)
        << traces();
    ASSERT_EQ(rows.size(), 1u) << "31 March 12:00 is after the period's end, 31 March 00:00";
    EXPECT_EQ(rows[0].at("instanceid"), "1");
    const std::string second = std::to_string(epochOf("2026-03-31 12:00:00"));
    // Lower and upper are the same second, so a row comes back only if both ends of the range are
    // inclusive.
    ASSERT_EQ(fetch("JobHistory", {"instanceid"}, &rows, {{"startsystime", second, second}}), 0) << traces();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("instanceid"), "2");
    EXPECT_NE(fetch("JobHistory", {"instanceid", "bogus"}, nullptr), 0);
    EXPECT_EQ(kinds_, "") << "values whose object does not fit the field's type";

    /* a job of a type the table does not know */
    machine_->Shutdown();
    // The database is written only while the machine is down, hence the shutdown before and the
    // new start after. The seven jobs from before are kept, which makes eight rows with this one.
    ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(),
                                      [] { return otherJob(7, "Odd", nullptr) > 0 ? 0 : 1; }),
              0);
    start();
    ASSERT_EQ(fetch("JobDefinitions", {"title", "type", "status"}, &rows), 0) << traces();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(byKey(rows, "title")["Odd"].at("type"), "Unknown");
    // Type and status come from the record and can be shown for any job. anydevice needs a set,
    // and where to find one depends on the job type, so the report fails and leaves the trace line
    // checked next.
    EXPECT_NE(fetch("JobDefinitions", {"title", "anydevice"}, nullptr), 0);
    EXPECT_NE(traces().find("Unknown job type in job defs data grabber."), std::string::npos);
}

// A phase still running: no end, an unknown run time and the live status text the scheduler
// keeps for it; and a field the table does not know ends the run.
TEST(SchedRepFillers, ARunningPhaseShowsItsLiveStatus) {
    hvtest::TempHome home;
    // The filler is called directly in a child process with a context of its own. The exit code
    // tells which step failed, and 0 means that all of them passed.
    int pid = hvtest::StartChild([] {
        ContextInitialize();
        auto* key = SCHED_MAKE(SchedJobInstanceO, JOB_INSTANCE);
        key->jobId = 4;
        key->phase = 1;
        key->instance = 9;
        // The live text is stored under job 4, phase 1, instance 9. The run made below carries the
        // same three numbers, and through them the filler finds the text.
        if (SchedSetJobRunStatusText(key, "Writing to media") != 1)
            return 10;
        ObjRelease(&key);
        auto* run = SCHED_MAKE(SchedInstStatusO, SCHED_INST_STATUS);
        run->jobId = 4;
        run->phase = 1;
        run->instance = 9;
        // Started a minute ago and given no end time, as a phase still at work would be.
        run->startTime = int32_t(time(nullptr)) - 60;
        run->status = ObjStringNew("Running");
        // Gives back the text of a string value, or the state in angle brackets for a value that
        // is not normal: "<1>" is N/A and "<2>" is Unknown. A fresh value is made for every call,
        // so nothing is carried over from the field before.
        auto fill = [run](const char* name, int32_t* result) {
            RepFieldO* field = nullptr;
            ObjCreate(&field, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
            field->name = dup(name);
            auto* value = SCHED_MAKE(RepRecordFieldO, REP_RECORD_FIELD);
            *result = SchedRepFillJobHistoryField(field, value, nullptr, run);
            std::string text = value->state != REP_STATE_NORMAL ? "<" + std::to_string(value->state) + ">"
                               : ObjCheckType(value->value, OBJ_STRING_MAGIC) ? ObjGetString(value->value)
                                                                              : "<value>";
            ObjRelease(&value);
            ObjRelease(&field);
            return text;
        };
        int32_t result = 0;
        if (fill("runningstatus", &result) != "Writing to media" || result != 1)
            return 11;
        // The end is N/A because there is none yet, while run time and transfer size are Unknown:
        // they will exist, but cannot be told now.
        if (fill("endtime", &result) != "<1>" || fill("endsystime", &result) != "<1>")
            return 12;
        if (fill("runtime", &result) != "<2>")
            return 13;
        if (fill("transfersize", &result) != "<2>")
            return 14;
        // No such field exists; a result of 0 is what ends the filling of a record.
        fill("elapsed", &result);
        if (result != 0)
            return 15;
        // The live text is still stored for this run. Once the status is a closing one, the filler
        // must give N/A all the same, so a text left behind does not show on a finished run.
        ObjRelease(&run->status);
        run->status = ObjStringNew("Job completed OK");
        if (fill("runningstatus", &result) != "<1>")
            return 16;
        ObjRelease(&run);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
}

// Runs whose end falls on the next day, the next month and the next year, fetched with their
// date and time fields in an order of the report's own and then again in another: each row
// gives its start and its end the day and time GNU date reckons for each, in the layout asked
// for by that report.
TEST_F(SchedRepLive, EachRunShowsItsOwnStartAndEndInTheFieldOrderOfTheReport) {
    // The ends fall on 31 March 00:00:30, 1 May 01:00:00 and 1 January 2027 00:00:00; the last run
    // takes 0 seconds and ends where it starts. A filler that used the start's day for the end
    // would fail on the first three.
    const std::vector<std::pair<std::string, int32_t>> runs = {{"2026-03-30 23:59:50", 40},
                                                               {"2026-04-30 23:00:00", 7200},
                                                               {"2026-12-31 23:59:59", 1},
                                                               {"2026-06-15 08:00:00", 0}};
    std::vector<int32_t> starts;
    for (const auto& r : runs)
        starts.push_back(epochOf(r.first));
    // Job 5 has no definition in the database; the history is served from the run records alone.
    // The instances are numbered from 1 in the order of the list, which is how the rows are
    // matched with it later.
    ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(),
                                      [&] {
                                          for (size_t i = 0; i < runs.size(); i++)
                                              if (!run(5, int32_t(i + 1), 1, starts[i], runs[i].second, 1, 1))
                                                  return 1;
                                          return 0;
                                      }),
              0);
    start();
    auto day = [](int32_t at) { return dateOf("@" + std::to_string(at), "%d %b %Y"); };
    auto clock = [](int32_t at) { return dateOf("@" + std::to_string(at), "%H:%M:%S"); };
    std::vector<Row> rows;
    // Start and end fields are mixed and start with an end field, so a value kept from the field
    // filled before, or from the row before, would show in the wrong column.
    ASSERT_EQ(fetch("JobHistory",
                    {"enddate", "starttime", "instanceid", "endtime", "startdate", "runtime", "endsystime"},
                    &rows),
              0)
        << traces();
    ASSERT_EQ(rows.size(), runs.size());
    std::map<std::string, Row> byInstance = byKey(rows, "instanceid");
    for (size_t i = 0; i < runs.size(); i++) {
        const Row& row = byInstance[std::to_string(i + 1)];
        const int32_t end = starts[i] + runs[i].second;
        EXPECT_EQ(row.at("startdate"), day(starts[i])) << runs[i].first;
        EXPECT_EQ(row.at("starttime"), clock(starts[i])) << runs[i].first;
        EXPECT_EQ(row.at("enddate"), day(end)) << runs[i].first;
        EXPECT_EQ(row.at("endtime"), clock(end)) << runs[i].first;
        EXPECT_EQ(row.at("endsystime"), std::to_string(end)) << runs[i].first;
        EXPECT_EQ(row.at("runtime"), std::to_string(runs[i].second)) << runs[i].first;
    }
    // Makes sure that the data does cross midnight in the zone of the test machine, since
    // otherwise the comparisons above would prove little.
    EXPECT_NE(byInstance["1"].at("enddate"), byInstance["1"].at("startdate")) << "the run ends the next day";

    // A shorter report in another order, asked of the same running scheduler: the layout of the
    // first must not carry over to the second.
    ASSERT_EQ(fetch("JobHistory", {"endtime", "instanceid", "startdate"}, &rows), 0) << traces();
    ASSERT_EQ(rows.size(), runs.size());
    byInstance = byKey(rows, "instanceid");
    for (size_t i = 0; i < runs.size(); i++) {
        const Row& row = byInstance[std::to_string(i + 1)];
        EXPECT_EQ(row.size(), 3u);
        EXPECT_EQ(row.at("endtime"), clock(starts[i] + runs[i].second)) << runs[i].first;
        EXPECT_EQ(row.at("startdate"), day(starts[i])) << runs[i].first;
    }
    EXPECT_EQ(kinds_, "") << "values whose object does not fit the field's type";
}

int seedPolicies() {
    // Empty stands between policies that have jobs, so the walk must pass over it and go on. Q has
    // clients but no jobs, and its client d has a stored status of 5, which is none of the known
    // ones.
    bool ok = addPolicy("Alpha", {policyJob("Alpha", "J0", {3}, false)}, {{"x", SCHED_POLICY_OK}}) &&
              addPolicy("Empty", {}, {}) &&
              addPolicy("P", {policyJob("P", "J1", {12, 15}, false), policyJob("P", "J2", {}, true)},
                        {{"a", SCHED_POLICY_OK}, {"b", SCHED_POLICY_OK}, {"c", SCHED_POLICY_OK}}) &&
              addPolicy("Q", {}, {{"d", 5}, {"e", SCHED_POLICY_WARNINGS}});
    return ok ? 0 : 1;
}

// The policies: a record per policy job, per policy and per client, the policies without jobs
// or clients passed over by the tables of those and still listed with the others; a stored
// client status the policies do not know is Unknown, and the scheduler, told to end on an
// internal error, serves on; a field the tables do not know fails the report.
TEST_F(SchedRepLive, ThePolicyTablesListPoliciesTheirJobsAndClients) {
    ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(), seedPolicies), 0);
    start();

    std::vector<Row> rows;
    ASSERT_EQ(fetch("PolicyJobs", {}, &rows), 0) << traces();
    // J0 of Alpha and J1 and J2 of P; Empty and Q have no jobs and add no row.
    ASSERT_EQ(rows.size(), 3u);
    std::map<std::string, Row> jobs = byKey(rows, "jobname");
    EXPECT_EQ(jobs["J0"].at("policyname"), "Alpha");
    EXPECT_EQ(jobs["J0"].at("joblist"), "3");
    const Row& j1 = jobs["J1"];
    EXPECT_EQ(j1.at("policyname"), "P");
    // The ids are joined with a comma and a blank, the client names of the Policies table with a
    // comma alone.
    EXPECT_EQ(j1.at("joblist"), "12, 15");
    EXPECT_EQ(j1.at("jobactive"), "Yes");
    EXPECT_EQ(j1.at("selections"), "Files");
    EXPECT_EQ(j1.at("selectionoptions"), "Opts");
    EXPECT_EQ(j1.at("target"), "T-Any");
    EXPECT_EQ(j1.at("schedule"), "S-Everyday");
    EXPECT_EQ(j1.at("advoptions"), "N/A");
    EXPECT_EQ(jobs["J2"].at("joblist"), "N/A") << "no job made yet";
    EXPECT_EQ(jobs["J2"].at("jobactive"), "No");

    ASSERT_EQ(fetch("Policies", {}, &rows), 0) << traces();
    std::map<std::string, Row> policies = byKey(rows, "policyname");
    // Here the policies without jobs or clients are listed as well, with counts of 0.
    ASSERT_EQ(policies.size(), 4u);
    const Row& p = policies["P"];
    EXPECT_EQ(p.at("jobcount"), "2");
    EXPECT_EQ(p.at("clientscount"), "3");
    EXPECT_EQ(p.at("clients"), "a,b,c");
    EXPECT_EQ(p.at("status"), "OK");
    EXPECT_EQ(p.at("warningevent"), "PolWarn");
    EXPECT_EQ(p.at("failureevent"), "None") << "no failure event: an empty text";
    const Row& empty = policies["Empty"];
    EXPECT_EQ(empty.at("jobcount"), "0");
    EXPECT_EQ(empty.at("clientscount"), "0");
    EXPECT_EQ(empty.at("clients"), "None") << "an empty text";
    EXPECT_EQ(empty.at("status"), "OK");
    // Q has one client with the unknown status and one with warnings; the policy as a whole
    // reports Warnings.
    EXPECT_EQ(policies["Q"].at("status"), "Warnings");
    EXPECT_EQ(policies["Q"].at("clients"), "d,e");

    ASSERT_EQ(fetch("PolicyClients", {}, &rows), 0) << traces();
    // One client of Alpha, three of P and two of Q.
    ASSERT_EQ(rows.size(), 6u);
    std::map<std::string, Row> clients = byKey(rows, "clientname");
    EXPECT_EQ(clients["x"].at("policyname"), "Alpha");
    for (const char* c : {"a", "b", "c"}) {
        EXPECT_EQ(clients[c].at("policyname"), "P") << c;
        EXPECT_EQ(clients[c].at("status"), "OK") << c;
    }
    EXPECT_EQ(clients["d"].at("status"), "Unknown") << "a stored status of 5";
    EXPECT_EQ(clients["e"].at("status"), "Warnings");
    EXPECT_EQ(kinds_, "") << "values whose object does not fit the field's type";

    // Each table refuses the unknown field as a whole. The fetch that follows shows that neither
    // these refusals nor the odd status ended the scheduler, which was told to stop on internal
    // errors.
    EXPECT_NE(fetch("Policies", {"policyname", "bogus"}, nullptr), 0);
    EXPECT_NE(fetch("PolicyJobs", {"jobname", "bogus"}, nullptr), 0);
    /* still serving after the unknown status */
    ASSERT_EQ(fetch("PolicyClients", {"clientname"}, &rows), 0) << traces();
    EXPECT_EQ(rows.size(), 6u);
}

} // namespace
