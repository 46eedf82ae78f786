/*
 * NAME
 *      scheddb - the schedule database: its fourteen tables, the start-up load and
 *      recovery, jobs, waiting phases, history, instance numbers and the set tables
 *
 * DESCRIPTION
 *      TABLE                     KIND                   FORMAT                 VERSION
 *      InstanceNumbers           SCHED_INSTANCE         i;i;i;o;               none
 *      Jobs                      JOB_RECORD             i;i;i;s;o;o;o;         1
 *      Scheduled Phases          SCHED_PHASE_INFO       i;o;o;i;i;i;b;i;b;o;   none
 *      Changes                   SCHED_CHANGES          i;i;i;i;i;s;o;o;       1
 *      InstanceData              JOB_INSTANCE_DATA      i;i;i;o;o;o;           none
 *      ScheduleSets ... BackupSelOptionsSets (8)  JOB_GUI_SET_RECORD  i;s;o;o;  none, or 1
 *      Policies                  JOB_GUI_POLICY_RECORD  i;s;o;o;               none
 *
 *      Tables 1 to 5 and "Policies" are held for the life of the database; the set tables
 *      are found by name among the database's open tables whenever they are used.
 *
 *      History dates and purge cut-offs are server time (SchedServerTime). The recovery of
 *      runs cut off by a stop walks "Changes" once in Id order: a "Job Started" record
 *      opens a run, any other record of the same job, instance and phase word closes it.
 *
 *      Instance numbers: the "InstanceNumbers" record of a job keeps the last number given.
 *      The number is handed out only once it is on disk, so a failed write gives 0 (no
 *      number) rather than a number that the next call would give again.
 */
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "auditor/audevent.h"
#include "auditor/audusers.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "database/dbbackup.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "database/records.h"
#include "hv/tracemodule.h"
#include "jobs/jobform.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "scheduler/schedcalc.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"

#include "schedobj.h"

// Keeps the scheduler's persistent state in one indexed database and wraps it in C-callable
// functions over reference-counted objects; most of them answer 1 for success and 0 for failure.
// SchedDbInitialize has to run first: it opens the tables into gTables, replays jobs and waiting
// phases into the scheduler's in-memory lists, and then settles the runs that were left open.
// Later calls reach a table through its gTables slot, and most of those that return an object give
// the caller a reference to release. Writes to the tables and to the in-memory lists are separate
// steps, so a caller that changes one has to see to the other. Backup and restore set aside the
// unrelated messages that arrive meanwhile and put them back at the end, and a successful restore
// leaves the database closed.
HV_TRACE_MODULE("SCHEDDBA")

namespace {

// One row of the schema, handed to IndxOpenTableInternal by openTables. Each type letter in format
// belongs to the name at the same place in fields, so the two must change together: for "Jobs" the
// seven letters i;i;i;s;o;o;o; stand for Id, Type, ModTime, Title, Description, TabContents and
// Extension. The create calls further down repeat these format strings, so a changed table format
// has to be changed there as well.
struct TableSpec {
    const char* name;
    uint32_t kind;
    const char* format;
    const char* fields;
    int32_t version;
};

// Shared by the eight set tables. The unique index on Name is what lets SchedDbGetSet fetch a
// single record by its name. "Policies" has a field string of its own, without the case sensitive
// mark.
constexpr char kSetFields[] = "Id;index,Name;index;unique;case sensitive,Object,Extension";

// The row order is a contract: the enum below names rows by position, SchedDbFindSetTable scans
// rows 5 to 12 for the set tables, and SchedDbIsOpen looks at the last row. A new row in the
// middle means changing the enum and that range too.
const TableSpec kSchedTables[SCHED_TABLE_COUNT] = {
    {"InstanceNumbers", SCHED_INSTANCE_MAGIC, "i;i;i;o;", "Id;index,JobId;index,LastInstance,oExtension",
     INDX_VERSION_NONE},
    {"Jobs", JOB_RECORD_MAGIC, "i;i;i;s;o;o;o;",
     "Id;index,Type,ModTime,Title,Description,TabContents,Extension", 1},
    {"Scheduled Phases", SCHED_PHASE_INFO_MAGIC, "i;o;o;i;i;i;b;i;b;o;",
     "Id,InstanceInfo,JobManager,TaskCookie,NextRunTime,LastRunTime,Harvested,CompletionStatus,OnHold,"
     "Extension",
     INDX_VERSION_NONE},
    {"Changes", SCHED_CHANGES_MAGIC, "i;i;i;i;i;s;o;o;",
     "Id;index,JobId,InstanceId,PhaseId,Date;index,Message,SessionId,Extension", 1},
    {"InstanceData", JOB_INSTANCE_DATA_MAGIC, "i;i;i;o;o;o;",
     "Id;index,JobId;index,Instance,Backups,PluginData,Extension", INDX_VERSION_NONE},
    {"ScheduleSets", JOB_GUI_SET_RECORD_MAGIC, "i;s;o;o;", kSetFields, INDX_VERSION_NONE},
    {"BackupSelectionSets", JOB_GUI_SET_RECORD_MAGIC, "i;s;o;o;", kSetFields, INDX_VERSION_NONE},
    {"BackupTargetSets", JOB_GUI_SET_RECORD_MAGIC, "i;s;o;o;", kSetFields, INDX_VERSION_NONE},
    {"BackupAdOptsSets", JOB_GUI_SET_RECORD_MAGIC, "i;s;o;o;", kSetFields, 1},
    {"RestoreSelectionSets", JOB_GUI_SET_RECORD_MAGIC, "i;s;o;o;", kSetFields, INDX_VERSION_NONE},
    {"RestoreTargetClientSets", JOB_GUI_SET_RECORD_MAGIC, "i;s;o;o;", kSetFields, INDX_VERSION_NONE},
    {"RestoreAdOptsSets", JOB_GUI_SET_RECORD_MAGIC, "i;s;o;o;", kSetFields, 1},
    {"BackupSelOptionsSets", JOB_GUI_SET_RECORD_MAGIC, "i;s;o;o;", kSetFields, INDX_VERSION_NONE},
    {"Policies", JOB_GUI_POLICY_RECORD_MAGIC, "i;s;o;o;", "Id;index,Name;index;unique,Object,Extension",
     INDX_VERSION_NONE},
};

// Positions in kSchedTables and gTables. The gap from 5 to 12 holds the set tables, which are
// looked up by name; kPolicies also serves as the end of that scan.
enum { kInstanceNumbers = 0, kJobs = 1, kPhases = 2, kChanges = 3, kInstanceData = 4, kPolicies = 13 };

IndxDatabaseO* gDatabase = nullptr;
// Filled in index order by openTables. A slot can be null, so code that may run without an open
// database tests it first, as addRecord and the policy functions do.
IndxTableO* gTables[SCHED_TABLE_COUNT] = {};
// When set, receives the events of set changes in place of the auditor.
SchedEventSinkT gEventSink = nullptr;
// When set, replaces the auditor's lookup of a user name. userName frees the string it returns
// with MemFree, so it must be allocated to suit.
SchedUserNameT gUserName = nullptr;

// There is no range check: callers pass one of the enum constants. The handle is borrowed from
// gTables and must not be released.
IndxTableO* table(int index) {
    return gTables[index];
}

using sched::create;

/* One reference held for the scope. */
template <typename T> struct Held {
    // Null means nothing is held. Setting it to null before the scope ends passes the reference on
    // to someone else, as bulk does with its list of failed items.
    T* p = nullptr;
    Held() = default;
    // Takes over a reference the caller already has; it does not add one.
    explicit Held(T* object) : p(object) {}
    // A copy would release the same single reference a second time, so copying is ruled out.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { ObjRelease(&p); }
    // For calls that store a new reference through a pointer. Use it on an empty holder, since a
    // reference already in p would be overwritten without being released.
    T** out() { return &p; }
};

// Null in gives null out, so optional fields can be copied without a test. The copy comes from the
// default pool and belongs to the field or caller that receives it.
char* copyText(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// Ignores case. A null matches nothing, not even another null, and differs relies on that to
// reject a record that lacks the wanted value.
bool same(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// Tables are released before the database they were opened from. Null slots are skipped, so this
// also cleans up after an openTables that stopped half way.
void closeTables() {
    for (IndxTableO*& t : gTables)
        if (t != nullptr)
            IndxReleaseTable(&t);
    if (gDatabase != nullptr)
        IndxCloseDatabase(&gDatabase);
}

bool openTables() {
    ListO* names = nullptr;
    if (!IndxOpenDatabase(&gDatabase, SCHED_DATABASE_NAME, names)) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to open database '%s'", SCHED_DATABASE_NAME);
        return false;
    }
    // Stops at the first table that will not open and leaves the earlier handles in place;
    // SchedDbInitialize then drops them through closeTables.
    for (int i = 0; i < SCHED_TABLE_COUNT; i++) {
        const TableSpec& spec = kSchedTables[i];
        ModuleTrace(2, 0, TRACE_LIBNORMAL, "Opening table '%s'", spec.name);
        if (!IndxOpenTableInternal(&gTables[i], gDatabase, spec.name, spec.name, spec.kind, spec.format,
                                   spec.fields, 0, spec.version)) {
            ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to open table '%s'", spec.name);
            return false;
        }
        ModuleTrace(4, 0, TRACE_LIBNORMAL, "Opened table OK");
    }
    return true;
}

/* ---- start-up load ---- */

int32_t storeJob(void* object, void*) {
    // Walk callback for "Jobs": 1 means go on, 0 reports a failure. load takes any walk result
    // other than 1 as a failed start.
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "Storing job via callback");
    return SchedAddJobToList(static_cast<JobRecordO*>(object)) == 1 ? 1 : 0;
}

// What the walk over "Scheduled Phases" passes on to load. The ids are gathered because deleting a
// record during the walk would change the table being walked.
struct PhaseLoad {
    std::vector<int32_t> deleteIds; /* records to drop once the walk is over */
    bool malformed = false;
};

// Keeps one waiting phase per job and phase word, the one with the latest run time. If the list
// holds a phase for 1000, a record for 900 or for 1000 is marked for deletion, while a record for
// 1200 takes the listed one's place and the listed one is marked instead.
int32_t loadPhase(void* object, void* cookie) {
    auto* load = static_cast<PhaseLoad*>(cookie);
    auto* phase = static_cast<SchedPhaseInfoO*>(object);
    // The phase is checked before its instance is read, and a bad record ends the walk. load then
    // refuses to start on this table.
    if (!ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC) || !ObjCheckType(phase->instance, JOB_INSTANCE_MAGIC)) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Malformed record in ScheduledPhases table");
        load->malformed = true;
        return 0;
    }
    const int32_t jobId = phase->instance->jobId;
    SchedPhaseInfoO* listed = SchedFindScheduledPhase(jobId, phase->instance->phase);
    if (listed != nullptr && phase->nextRunTime <= listed->nextRunTime) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "NOT rescheduling phase for job %ld - already scheduled",
                    long(jobId));
        load->deleteIds.push_back(phase->id);
        return 1;
    }
    if (listed != nullptr) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "Replacing duplicate scheduled phase for job %ld", long(jobId));
        // The id is read before the entry leaves the list, as the removal may drop the last
        // reference to it.
        load->deleteIds.push_back(listed->id);
        SchedRemoveScheduledPhaseFromList(listed);
    }
    ModuleTrace(14, 0, TRACE_LIBNORMAL, "Rescheduling phase for job %ld", long(jobId));
    ModuleTrace(15, 0, TRACE_LIBNORMAL, "Schedule record id %ld", long(phase->id));
    return SchedAddScheduledPhaseToList(phase) == 1 ? 1 : 0;
}

/* A run that was started: job, instance, phase word. */
using RunKey = std::tuple<int32_t, int32_t, int32_t>;

// The session is one owned reference. It is released either when a later record closes the run or
// at the end of recoverCutOffRuns.
struct OpenRun {
    RunKey key;
    ObjUniqueO* session;
};

// Builds the set of runs still open as the walk goes on. A start for (7, 3, 1) adds an entry, and
// a later record with another message for (7, 3, 1) removes it, while (7, 4, 1) stays open. A
// closing record without a start changes nothing.
int32_t collectRun(void* object, void* cookie) {
    auto* runs = static_cast<std::vector<OpenRun>*>(cookie);
    auto* change = static_cast<SchedChangesO*>(object);
    if (!ObjCheckType(change, SCHED_CHANGES_MAGIC))
        return 0;
    RunKey key{change->jobId, change->instanceId, change->phaseId};
    if (change->message != nullptr && strcmp(change->message, SCHED_JOB_STARTED) == 0) {
        // The entry outlives the walk over this record, so it needs its own reference to the
        // session.
        ObjIncRefCount(change->sessionId);
        runs->push_back(OpenRun{key, static_cast<ObjUniqueO*>(change->sessionId)});
        return 1;
    }
    // Removes every entry with this key, so a run that was logged as started twice is closed by a
    // single later record.
    for (auto it = runs->begin(); it != runs->end();) {
        if (it->key == key) {
            ObjRelease(&it->session);
            it = runs->erase(it);
        } else {
            ++it;
        }
    }
    return 1;
}

// Ends every run that has a start record but no later one. The walk finishes before the first
// record is written, because SchedDbAddChange adds to the same table that is being walked.
bool recoverCutOffRuns() {
    std::vector<OpenRun> runs;
    bool ok = IndxWalkTable(table(kChanges), "Id", collectRun, &runs) == 1;
    // The loop goes on after a failure just to release the remaining sessions; once ok is false
    // nothing more is written.
    for (OpenRun& run : runs) {
        if (ok) {
            auto [jobId, instance, phase] = run.key;
            // The record written here is itself what closes the run for the next start: its
            // message differs from the start text, so collectRun will drop the entry.
            ok = SchedDbAddChange(jobId, instance, phase, SCHED_ABORTED_TEXT, run.session) == 1;
            Held<SchedJobInstanceO> which;
            // The result of setting the status is ignored. A run whose job has since been deleted
            // has no job record to update, and that should not stop the scheduler from starting.
            if (ok && SchedJobInstanceCreate(which.out(), jobId, phase, instance))
                SchedJobSetCompletionStatus(which.p, 0);
        }
        ObjRelease(&run.session);
    }
    return ok;
}

// Replays the stored state in three steps: jobs, waiting phases, then cut-off runs. It works
// through the normal SchedDb calls, so the tables must already be open.
bool load() {
    if (IndxWalkTable(table(kJobs), "Id", storeJob, nullptr) != 1)
        return false;
    PhaseLoad phases;
    int32_t walked = IndxWalkTable(table(kPhases), "Id", loadPhase, &phases);
    // The superseded records go even when the walk failed, and a failed deletion does not fail the
    // load. A record left behind is met again at the next start and sorted out by loadPhase.
    for (int32_t id : phases.deleteIds)
        SchedDbDeleteScheduledPhase(id);
    if (walked != 1 || phases.malformed)
        return false;
    return recoverCutOffRuns();
}

/* ---- records by key ---- */

template <typename T> bool getById(T** out, int index, int32_t id) {
    // Gives the caller one reference and leaves *out alone on failure. Ids of 0 or below are
    // refused before the table is asked. The object's type is not checked here, so callers follow
    // up with ObjCheckType and release the object if it does not fit.
    void* object = nullptr;
    if (id <= 0 || !IndxGetObjectFromTable(&object, table(index), "Id", id, nullptr))
        return false;
    *out = static_cast<T*>(object);
    return true;
}

// The index hands out the id, and it is copied into the caller's object after a successful add; a
// failed add leaves that field as it was. Nothing here touches the in-memory lists.
bool addRecord(int index, void* object, int32_t* idField) {
    int32_t id = 0;
    if (table(index) == nullptr || !IndxAddObjectToTable(&id, table(index), object))
        return false;
    if (idField != nullptr)
        *idField = id; /* the stored copy carries it already */
    return true;
}

/* ---- instance numbers ---- */

struct InstanceLookup {
    // The found record is a reference taken by findInstanceRecord; SchedDbNextInstanceNumber takes
    // it over.
    int32_t jobId;
    SchedInstanceO* found;
};

// Returns 1 to go on and 2 once the record is found. The reference is needed because the caller
// releases the object straight after this call.
int32_t findInstanceRecord(void* object, void* cookie) {
    auto* lookup = static_cast<InstanceLookup*>(cookie);
    auto* record = static_cast<SchedInstanceO*>(object);
    if (ObjCheckType(record, SCHED_INSTANCE_MAGIC) && record->jobId == lookup->jobId) {
        ObjIncRefCount(record);
        lookup->found = record;
        return 2;
    }
    return 1;
}

/* ---- sets ---- */

IndxTableO* setTable(const char* name) {
    // Null for a name that is not one of the open set tables, which the callers treat as a
    // failure. The handle is borrowed.
    void* found = nullptr;
    return SchedDbFindSetTable(&found, name) ? static_cast<IndxTableO*>(found) : nullptr;
}

// Swaps the record's data for the converted form when JobConvertSetData returns one; a null result
// leaves the data as it was. This changes just the object in memory: nothing is written to the
// table here.
void convertSetData(JobGuiSetRecordO* record) {
    if (record == nullptr || record->object == nullptr)
        return;
    void* converted = JobConvertSetData(record->object, 0);
    if (converted != nullptr) {
        ObjRelease(&record->object);
        record->object = converted;
    }
}

// Turns an authorisation into a name for event texts and falls back to "Unknown". With a name
// source installed the auditor is not asked, even when the source returns null.
std::string userName(void* authorisation) {
    char* name = gUserName != nullptr ? gUserName(authorisation) : nullptr;
    if (gUserName == nullptr && authorisation != nullptr) {
        AudUserIdResponseO* answer = nullptr;
        // The account text belongs to the answer, which is released next, so it is copied first.
        // Both ways of getting a name then end in a string that is freed below.
        if (AudGetUser(nullptr, &answer, authorisation) == 1 && answer != nullptr &&
            answer->account != nullptr)
            name = copyText(answer->account);
        ObjRelease(&answer);
    }
    std::string result = name != nullptr ? name : "Unknown";
    if (name != nullptr)
        MemFree(&name);
    return result;
}

// Called after the table has been written, so an event stands for a change that took place. For a
// set "Nightly", verb "created" and no known user, the text is the title of the set type followed
// by 'Nightly' has been created by user 'Unknown'.
void raiseSetEvent(const char* event, const char* verb, const char* table, const char* setName,
                   void* authorisation) {
    std::string text = std::string(SchedGetSetTypeTitle(table)) + " '" + (setName ? setName : "") +
                       "' has been " + verb + " by user '" + userName(authorisation) + "'";
    if (gEventSink != nullptr)
        gEventSink(event, "Job", text.c_str());
    else
        AudRaiseEventWithMsg(event, "Job", text.c_str());
}

struct SetWalk {
    // Every pointer is an owned reference, so both the normal path and a failed walk have to
    // release the records.
    std::vector<JobGuiSetRecordO*> records;
};

// Passes over objects of another type without failing the walk, and keeps a record only if the
// extra reference was granted.
int32_t collectSet(void* object, void* cookie) {
    if (ObjCheckType(object, JOB_GUI_SET_RECORD_MAGIC) && ObjIncRefCount(object) == 1)
        static_cast<SetWalk*>(cookie)->records.push_back(static_cast<JobGuiSetRecordO*>(object));
    return 1;
}

// The text stays owned by the tree, so it is valid only while the set record is held. Null when
// there is no node or it carries other data.
const char* nodeText(const TreeNodeO* node) {
    if (node == nullptr || !ObjCheckType(node->object, GUI_TREE_DATA_MAGIC))
        return nullptr;
    return static_cast<const GuiTreeDataO*>(node->object)->view.text;
}

bool isCopyPlugin(const char* name) {
    return same(name, "Data Copy") || same(name, "Consolidate Incremental Backups") ||
           same(name, "Consolidate File System Backups");
}

// A null filter value accepts everything. Wanted "Host1" against own "HOST1" does not differ, but
// wanted "Host1" against a record without a value does.
bool differs(const char* wanted, const char* own) {
    return wanted != nullptr && !same(wanted, own);
}

// Any text may be null, which the distinct client and plugin listings use to leave out what does
// not apply. Returns one reference, or null if the object could not be created.
SchedBackupSelectionSetInfoO* newInfo(const char* set, const char* client, const char* plugin,
                                      int32_t pluginNo) {
    auto* info = create<SchedBackupSelectionSetInfoO>(SCHED_BACKUP_SELECTION_SET_INFO_MAGIC, "s;s;s;i;o;");
    if (info != nullptr) {
        info->setName = copyText(set);
        info->client = copyText(client);
        info->plugin = copyText(plugin);
        info->pluginNo = pluginNo;
    }
    return info;
}

} // namespace

extern "C" {

/* ---- objects ---- */

int32_t SchedJobInstanceCreate(SchedJobInstanceO** out, int32_t jobId, int32_t phase, int32_t instance) {
    // The caller receives one reference. The phase field keeps the whole phase word, while the
    // session id is built from the job, the instance and just the number that SCHED_PHASE_NUMBER
    // takes out of that word.
    if (out == nullptr)
        return 0;
    *out = create<SchedJobInstanceO>(JOB_INSTANCE_MAGIC, "i;i;i;o;b;");
    if (*out == nullptr)
        return 0;
    (*out)->jobId = jobId;
    (*out)->phase = phase;
    (*out)->instance = instance;
    (*out)->sessionId = ObjUniqueNewSessionId(jobId, instance, SCHED_PHASE_NUMBER(phase));
    return 1;
}

// Builds the phase around a run object that it owns through its instance field. The database id is
// filled in later, by SchedDbAddScheduledPhase.
int32_t SchedPhaseInfoCreate(SchedPhaseInfoO** out, int32_t jobId, int32_t phase, int32_t instance,
                             int32_t nextRunTime) {
    if (out == nullptr)
        return 0;
    *out = create<SchedPhaseInfoO>(SCHED_PHASE_INFO_MAGIC, "i;o;o;i;i;i;b;i;b;o;");
    // If the inner object fails, the half-built phase is released through out, so the caller is
    // not handed a phase without an instance.
    if (*out == nullptr || !SchedJobInstanceCreate(&(*out)->instance, jobId, phase, instance)) {
        ObjRelease(out);
        return 0;
    }
    (*out)->nextRunTime = nextRunTime;
    (*out)->lastRunTime = -1;
    return 1;
}

/* ---- the database as a whole ---- */

int32_t SchedDbInitialize(void) {
    // Closing first makes the call repeatable; SchedDbRestoreFrom uses it again after a restore
    // that failed.
    closeTables();
    bool ok = openTables();
    ModuleTrace(5, 0, TRACE_ALWAYS, "Initialized ok: %s", ok ? "TRUE" : "FALSE");
    if (ok)
        ok = load();
    // Either everything is open and loaded or the handles are given up, so the rest of the
    // scheduler does not work on half a database.
    if (!ok)
        closeTables();
    return ok ? 1 : 0;
}

void SchedDbClose(void) {
    closeTables();
}

int32_t SchedDbIsOpen(void) {
    // openTables fills the slots in order and stops at the first failure, so a handle in the last
    // slot means the ones before it were opened too.
    return gDatabase != nullptr && gTables[SCHED_TABLE_COUNT - 1] != nullptr ? 1 : 0;
}

/* ---- jobs ---- */

int32_t SchedDbAddJob(int32_t* id, JobRecordO* record) {
    if (!ObjCheckType(record, JOB_RECORD_MAGIC)) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Invalid JobRecord object");
        return 0;
    }
    // Overwrites record->jobId with the id the table assigned. The in-memory job list is not told;
    // that takes a separate SchedAddJobToList.
    if (!addRecord(kJobs, record, &record->jobId))
        return 0;
    if (id != nullptr)
        *id = record->jobId;
    return 1;
}

int32_t SchedDbModifyJob(JobRecordO* record) {
    if (!ObjCheckType(record, JOB_RECORD_MAGIC)) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Invalid JobRecord object");
        return 0;
    }
    // Passes the index result on as it is. Like the add, this writes the table and leaves the
    // in-memory list alone.
    return IndxModifyObject(table(kJobs), record);
}

// Removes the job record and nothing else. History records of the job stay in "Changes", and
// SchedDbPurgeHistory later passes over them because it can no longer tell the job's type.
int32_t SchedDbDeleteJob(int32_t jobId) {
    return IndxDeleteObjectFromTable(table(kJobs), "Id", jobId, nullptr);
}

int32_t SchedDbGetJob(JobRecordO** out, int32_t jobId) {
    // Reads the table rather than the in-memory list. The order of the tests matters, as *out is
    // filled by getById before its type is checked. On failure whatever *out points to is
    // released, so callers start with a null pointer, as Held does.
    if (out == nullptr || !getById(out, kJobs, jobId) || !ObjCheckType(*out, JOB_RECORD_MAGIC)) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "Job id %ld not in database", long(jobId));
        if (out != nullptr)
            ObjRelease(out);
        return 0;
    }
    return 1;
}

} /* extern "C" */

namespace {

/* jobsWhere - a LIST of the job records the test keeps, in Id order */
template <typename Test> int32_t jobsWhere(ListO** out, Test keep) {
    if (out == nullptr)
        return 0;
    // The walk takes a plain function, which cannot capture, so the list and the caller's test
    // travel in this struct as the cookie.
    struct Walk {
        ListO* list;
        Test* keep;
    } walk{ListNewFromPool(JOB_RECORD_MAGIC, MemGetDefaultPoolId()), &keep};
    auto visit = [](void* object, void* cookie) -> int32_t {
        auto* w = static_cast<Walk*>(cookie);
        auto* job = static_cast<JobRecordO*>(object);
        // The list is relied on to hold its own reference, here as in the other callbacks that add
        // a walked object without raising its count.
        if (ObjCheckType(job, JOB_RECORD_MAGIC) && (*w->keep)(job))
            return ListAddLastItem(w->list, job) == 1 ? 1 : 0;
        return 1;
    };
    // A walk that fails part way gives no list at all, and *out is then left untouched.
    if (walk.list == nullptr || IndxWalkTable(table(kJobs), "Id", visit, &walk) != 1) {
        ObjRelease(&walk.list);
        return 0;
    }
    *out = walk.list;
    return 1;
}

// A job without a description counts as switched off.
bool switchedOn(const JobRecordO* job) {
    return job->description != nullptr && job->description->flag != 0;
}

} // namespace

extern "C" {

// Type -1 stands for any type, and all must be exactly 1 to include jobs that are switched off.
// With type 3 and all 0, the list holds the type 3 jobs whose flag is not 0.
int32_t SchedDbGetJobList(ListO** out, int32_t type, int32_t all) {
    return jobsWhere(out, [&](JobRecordO* job) {
        return (type == -1 || job->type == type) && (all == 1 || switchedOn(job));
    });
}

// Items that are not integers are passed over. A null or empty list of types matches no job and
// still succeeds, with an empty list. Switched-off jobs are left out.
int32_t SchedDbGetJobListByTypes(ListO** out, ListO* types) {
    return jobsWhere(out, [&](JobRecordO* job) {
        for (ListNodeO* n = types != nullptr ? types->first : nullptr; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, OBJ_INTEGER_MAGIC) &&
                static_cast<ObjIntegerO*>(n->item)->value == job->type)
                return switchedOn(job);
        return false;
    });
}

// The title is compared without regard to case, and switched-off jobs are included. A null title
// matches nothing, which gives an empty list and not a failure.
int32_t SchedDbFindJobsByTitle(ListO** out, int32_t type, const char* title) {
    return jobsWhere(out, [&](JobRecordO* job) { return job->type == type && same(job->title, title); });
}

// Counts by building the list of matching jobs. The answer 0 can mean either that the user has no
// jobs or that the walk failed; the trace tells them apart.
int32_t SchedDbCountUserJobs(int32_t uid) {
    ModuleTrace(22, 0, TRACE_LIBNORMAL, "Will count jobs for UID '%ld'", long(uid));
    ListO* owned = nullptr;
    auto ownedBy = [&](JobRecordO* job) {
        Held<void> owner;
        ListGetExtensionItem(owner.out(), job->extensions, JOB_OWNER_MAGIC);
        if (owner.p == nullptr)
            ModuleTrace(23, 0, TRACE_LIBVERBOSE, "This job seems to have no owner!");
        return owner.p != nullptr && static_cast<JobOwnerO*>(owner.p)->uid == uid;
    };
    if (!jobsWhere(&owned, ownedBy)) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "Failed to walk joblist!");
        return 0;
    }
    int32_t count = owned->count;
    ObjRelease(&owned);
    ModuleTrace(25, 0, TRACE_LIBNORMAL, "User has '%ld' jobs", long(count));
    return count;
}

/* ---- scheduled phases ---- */

int32_t SchedDbAddScheduledPhase(SchedPhaseInfoO* phase) {
    ModuleTrace(30, 0, TRACE_LIBNORMAL, "Adding record to scheduled phases table");
    // The type is checked first because addRecord writes the new id into phase->id. The in-memory
    // list of waiting phases is not touched here.
    return ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC) && addRecord(kPhases, phase, &phase->id) ? 1 : 0;
}

int32_t SchedDbModifyScheduledPhase(SchedPhaseInfoO* phase) {
    if (IndxModifyObject(table(kPhases), phase) == 1) {
        ModuleTrace(31, 0, TRACE_LIBNORMAL, "Modified scheduled phase");
        return 1;
    }
    ModuleTrace(32, 0, TRACE_ALWAYS, "Failed to modified scheduled phase");
    return 0;
}

// An id that cannot be deleted gives 0, and it is left to the caller whether that matters: load
// ignores it.
int32_t SchedDbDeleteScheduledPhase(int32_t id) {
    ModuleTrace(33, 0, TRACE_LIBNORMAL, "Removing schedule record %ld", long(id));
    if (IndxDeleteObjectFromTable(table(kPhases), "Id", id, nullptr) == 1) {
        ModuleTrace(34, 0, TRACE_LIBNORMAL, "Removed record successfully");
        return 1;
    }
    ModuleTrace(35, 0, TRACE_ALWAYS, "Failed to remove schedule record");
    return 0;
}

// Follows the job to its options set and from there to the duplication settings. Result 0 means
// there is no duplication phase. Result 1 with an empty name means there is one without a schedule
// set, which SchedDbGetPhaseScheduleStanza turns into an immediate schedule. The caller frees the
// name with MemFree.
int32_t SchedDbGetDuplicationScheduleSet(char** name, int32_t jobId) {
    if (name == nullptr)
        return 0;
    // The job is borrowed from the in-memory list, so it is not released here.
    JobRecordO* job = SchedFindJobInList(jobId);
    const char* optionsSet =
        job != nullptr && job->description != nullptr ? job->description->optionsSet : nullptr;
    if (optionsSet == nullptr || optionsSet[0] == '\0') {
        ModuleTrace(40, 0, TRACE_ALWAYS, "No duplication phase for job %ld", long(jobId));
        return 0;
    }
    Held<JobGuiSetRecordO> set;
    if (!SchedDbGetSet(set.out(), optionsSet, "BackupAdOptsSets"))
        return 0;
    auto* options = static_cast<AdvOptionsO*>(set.p->object);
    if (!ObjCheckType(options, ADVOPTIONS_MAGIC) || options->duplicate != 1) {
        ModuleTrace(41, 0, TRACE_ALWAYS, "Options do not specify a duplication phase");
        return 0;
    }
    *name = copyText(options->dupScheduleSet != nullptr ? options->dupScheduleSet : "");
    return *name != nullptr ? 1 : 0;
}

// Finds the schedule that governs one phase. A described phase uses its named schedule set, or
// else its own stanza. A phase number 2 on a job with a single described phase is the duplication
// phase, which the options set implies and no description lists. Anything else is a failure.
int32_t SchedDbGetPhaseScheduleStanza(StnzT** out, int32_t jobId, int32_t phase) {
    const int32_t number = SCHED_PHASE_NUMBER(phase);
    ModuleTrace(42, 0, TRACE_LIBNORMAL, "Loading schedule stanza for phase %ld(%ld) of job %ld", long(number),
                long(phase), long(jobId));
    if (out == nullptr)
        return 0;
    JobRecordO* job = SchedFindJobInList(jobId);
    if (job == nullptr) {
        ModuleTrace(43, 0, TRACE_ALWAYS, "Job id %ld not found", long(jobId));
        return 0;
    }
    ListO* phases = job->description != nullptr ? job->description->phases : nullptr;
    int32_t count = 0;
    ListGetItemCount(phases, &count);
    Held<void> item; /* the list hands out a reference */
    // Phase numbers count from 1. Outside the list the item stays null, the type check below
    // fails, and the duplication case gets its turn: with one phase listed, number 2 goes there
    // and number 3 ends in the failure at the bottom.
    if (number >= 1 && number <= count)
        ListGetNthItem(item.out(), phases, number);
    auto* description = static_cast<PhaseDescriptionO*>(item.p);
    if (ObjCheckType(description, PHASE_DESCRIPTION_MAGIC)) {
        // A named set takes precedence over the phase's own stanza. If that set cannot be loaded
        // the call fails; it does not fall back to the stanza.
        if (description->scheduleSet != nullptr && description->scheduleSet[0] != '\0') {
            ModuleTrace(44, 0, TRACE_LIBNORMAL, "Using schedule set '%s'", description->scheduleSet);
            Held<JobGuiSetRecordO> set;
            if (!SchedDbGetSet(set.out(), description->scheduleSet, "ScheduleSets") ||
                !ObjCheckType(set.p->object, SCHEDULE_ARGS_MAGIC))
                return 0;
            return JobCreateScheduleStanza(out, static_cast<ScheduleArgsO*>(set.p->object));
        }
        if (description->schedule != nullptr) {
            ModuleTrace(45, 0, TRACE_LIBNORMAL, "Found explicit schedule stanza object");
            // The caller gets a copy to own, since the original belongs to the job in the list.
            return StnzCopy(out, description->schedule);
        }
    } else if (number == 2 && count == 1) {
        ModuleTrace(46, 0, TRACE_LIBNORMAL, "Test for hidden duplication phase");
        char* name = nullptr;
        if (!SchedDbGetDuplicationScheduleSet(&name, jobId))
            return 0;
        // Both cases leave their result here rather than returning, so the name is freed in one
        // place.
        int32_t ok = 0;
        if (name[0] == '\0') {
            ok = JobCreateImmediateScheduleStanza(out);
        } else {
            Held<JobGuiSetRecordO> set;
            if (SchedDbGetSet(set.out(), name, "ScheduleSets") &&
                ObjCheckType(set.p->object, SCHEDULE_ARGS_MAGIC))
                ok = JobCreateScheduleStanza(out, static_cast<ScheduleArgsO*>(set.p->object));
            else
                ModuleTrace(47, 0, TRACE_ALWAYS, "Unable to load schedule set");
        }
        MemFree(&name);
        return ok;
    }
    ModuleTrace(48, 0, TRACE_ALWAYS, "Failed to get schedule stanza for phase %ld", long(number));
    return 0;
}

/* ---- history ---- */

int32_t SchedDbAddChangeAt(int32_t jobId, int32_t instance, int32_t phase, const char* message,
                           void* sessionId, int32_t date) {
    Held<SchedChangesO> change(create<SchedChangesO>(SCHED_CHANGES_MAGIC, "i;i;i;i;i;s;o;o;"));
    if (change.p == nullptr)
        return 0;
    // The phase word is stored whole. collectRun compares it as part of its key, so the record
    // that ends a run must carry the same word as the one that started it.
    change.p->jobId = jobId;
    change.p->instanceId = instance;
    change.p->phaseId = phase;
    change.p->date = date;
    change.p->message = copyText(message);
    // The record gets its own reference to the session, and the caller keeps the one it passed in.
    if (sessionId != nullptr && ObjIncRefCount(sessionId) == 1)
        change.p->sessionId = sessionId;
    return addRecord(kChanges, change.p, &change.p->id) ? 1 : 0;
}

int32_t SchedDbAddChange(int32_t jobId, int32_t instance, int32_t phase, const char* message,
                         void* sessionId) {
    return SchedDbAddChangeAt(jobId, instance, phase, message, sessionId, SchedServerTime());
}

int32_t SchedDbGetHistory(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = ListNewFromPool(SCHED_CHANGES_MAGIC, MemGetDefaultPoolId());
    auto add = [](void* object, void* list) -> int32_t {
        return ListAddLastItem(static_cast<ListO*>(list), object) == 1 ? 1 : 0;
    };
    // A walk that fails drops the part-filled list, so a caller does not mistake part of the
    // history for the whole.
    if (*out == nullptr || IndxWalkTable(table(kChanges), "Id", add, *out) != 1) {
        ObjRelease(out);
        return 0;
    }
    return 1;
}

int32_t SchedDbGetLastStartTime(int32_t* time, int32_t jobId) {
    if (time == nullptr)
        return 0;
    IndxCursorO* cursor = nullptr;
    if (!IndxGetFieldCursor(&cursor, table(kChanges), "Date"))
        return 0;
    int32_t found = 0;
    // Goes backwards through the Date index, so the first start record of the job is the latest
    // one and the search can stop there. For a job without a start record the whole history is
    // read. *time is left untouched when the result is 0.
    for (int32_t r = IndxLastKey(cursor); r == INDX_RESULT_FOUND && !found; r = IndxPreviousKey(cursor)) {
        void* object = nullptr;
        if (!IndxGetObjectAtCursor(&object, cursor))
            break;
        auto* change = static_cast<SchedChangesO*>(object);
        if (ObjCheckType(change, SCHED_CHANGES_MAGIC) && change->jobId == jobId &&
            change->message != nullptr && strcmp(change->message, SCHED_JOB_STARTED) == 0) {
            *time = change->date;
            found = 1;
        }
        ObjRelease(&object);
    }
    IndxReleaseCursor(&cursor);
    return found;
}

int32_t SchedDbPurgeHistory(int32_t otherDays, int32_t reportDays) {
    const int64_t now = SchedServerTime();
    ModuleTrace(50, 0, TRACE_LIBNORMAL, "Current time is '%ld'", long(now));
    // The products are formed in 64 bits: 30000 days make 2592000000 seconds, more than an int32_t
    // can hold. With now at 1000000 and 2 days, the cut is 827200, so a record dated 827199 goes
    // and one dated 827200 stays.
    const int64_t otherCut = now - int64_t(otherDays) * 86400, reportCut = now - int64_t(reportDays) * 86400;
    ModuleTrace(51, 0, TRACE_LIBNORMAL, "Purge other job history from %ld ", long(otherCut));
    ModuleTrace(52, 0, TRACE_LIBNORMAL, "Purge reports job history from %ld ", long(reportCut));
    // Carries the cut-offs and the findings through the walk. The type of each job is looked up
    // once and cached, as many history records share a job. The ids to delete are gathered so that
    // the table does not change while it is being walked.
    struct Purge {
        int64_t otherCut, reportCut;
        std::map<int32_t, int32_t> types; /* job id -> type, -1 for a job that is gone */
        std::vector<std::pair<int32_t, bool>> doomed;
    } purge{otherCut, reportCut, {}, {}};
    auto visit = [](void* object, void* cookie) -> int32_t {
        auto* p = static_cast<Purge*>(cookie);
        auto* change = static_cast<SchedChangesO*>(object);
        if (!ObjCheckType(change, SCHED_CHANGES_MAGIC)) {
            ModuleTrace(53, 0, TRACE_ALWAYS, "Corrupted histroy record");
            return 1;
        }
        auto known = p->types.find(change->jobId);
        if (known == p->types.end()) {
            JobRecordO* job = nullptr;
            int32_t type =
                getById(&job, kJobs, change->jobId) && ObjCheckType(job, JOB_RECORD_MAGIC) ? job->type : -1;
            ObjRelease(&job);
            known = p->types.emplace(change->jobId, type).first;
        }
        // Without the job record it is not known which cut-off applies, so the history record is
        // kept.
        if (known->second == -1) {
            ModuleTrace(54, 0, TRACE_LIBNORMAL, "Purge failed to get job record for job '%ld'",
                        long(change->jobId));
            return 1;
        }
        // Jobs of type 3 and 4 are measured against the report cut-off, the rest against the other
        // one.
        bool report = known->second == 3 || known->second == 4;
        if (change->date < (report ? p->reportCut : p->otherCut))
            p->doomed.emplace_back(change->id, report);
        return 1;
    };
    if (IndxWalkTable(table(kChanges), "Id", visit, &purge) != 1)
        return 0;
    // Stops at the first record that cannot be deleted. The ones before it stay deleted, and a
    // later purge can pick up the rest.
    for (auto [id, report] : purge.doomed) {
        if (IndxDeleteObjectFromTable(table(kChanges), "Id", id, nullptr) != 1)
            return 0;
        if (report)
            ModuleTrace(55, 0, TRACE_LIBNORMAL, "Deleted reports record %ld", long(id));
        else
            ModuleTrace(56, 0, TRACE_LIBNORMAL, "Deleted other job record %ld", long(id));
    }
    return 1;
}

/* ---- instance numbers ---- */

int32_t SchedDbNextInstanceNumber(int32_t jobId) {
    InstanceLookup lookup{jobId, nullptr};
    Held<ObjIntegerO> key(ObjIntegerNew(jobId));
    IndxCursorO* cursor = nullptr;
    if (IndxGetFieldCursor(&cursor, table(kInstanceNumbers), "JobId")) {
        // The cursor is placed on the first entry with this job id and moved through the matching
        // ones, so records of other jobs are not read.
        if (IndxFindKey(cursor, 0, key.p) == INDX_RESULT_FOUND) {
            do {
                void* object = nullptr;
                if (!IndxGetObjectAtCursor(&object, cursor))
                    break;
                int32_t r = findInstanceRecord(object, &lookup);
                ObjRelease(&object);
                if (r != 1)
                    break;
            } while (IndxNextMatchingKey(cursor) == INDX_RESULT_FOUND);
        }
        IndxReleaseCursor(&cursor);
    }
    int32_t number = 0;
    if (lookup.found == nullptr) {
        ModuleTrace(60, 0, TRACE_LIBNORMAL, "Creating instance number record for job %ld", long(jobId));
        Held<SchedInstanceO> record(create<SchedInstanceO>(SCHED_INSTANCE_MAGIC, "i;i;i;o;"));
        if (record.p != nullptr) {
            // The record is created with 1 as the last number given, which is the number returned
            // below once the add has succeeded.
            record.p->jobId = jobId;
            record.p->lastInstance = 1;
        }
        if (record.p == nullptr || !addRecord(kInstanceNumbers, record.p, &record.p->id)) {
            ModuleTrace(61, 1, TRACE_ALWAYS, "Failed to write instance number record for job %ld",
                        long(jobId));
            return 0;
        }
        number = 1;
    } else {
        Held<SchedInstanceO> record(lookup.found);
        // Tested before the increment, since a signed overflow would be undefined. A job that has
        // reached the largest number gets 0 from then on.
        if (record.p->lastInstance == INT32_MAX) {
            ModuleTrace(62, 1, TRACE_ALWAYS, "Failed to update instance number for job %ld", long(jobId));
            return 0;
        }
        // The new value is set in the fetched object and returned after it has been written: 41 on
        // disk becomes 42 in the object, then 42 on disk, and then the result is 42.
        record.p->lastInstance++;
        if (IndxModifyObject(table(kInstanceNumbers), record.p) != 1) {
            ModuleTrace(62, 1, TRACE_ALWAYS, "Failed to update instance number for job %ld", long(jobId));
            return 0;
        }
        number = record.p->lastInstance;
    }
    ModuleTrace(63, 0, TRACE_LIBNORMAL, "Job %ld, instance %ld", long(jobId), long(number));
    return number;
}

/* ---- completion states ---- */

int32_t SchedJobSetCompletionStatus(SchedJobInstanceO* instance, int32_t status) {
    // Without a list for updates, a policy the job belongs to is told at once.
    return SchedJobSetCompletionStatusInto(instance, status, nullptr);
}

// Records the status of one phase in the job's extension. The job is read afresh from the table,
// edited, written back and then put into the in-memory list. Last comes the policy: told directly
// when updates is null, or as an entry added to that list for the caller to deal with later.
int32_t SchedJobSetCompletionStatusInto(SchedJobInstanceO* instance, int32_t status, ListO* updates) {
    if (!ObjCheckType(instance, JOB_INSTANCE_MAGIC))
        return 0;
    Held<JobRecordO> job;
    if (!SchedDbGetJob(job.out(), instance->jobId))
        return 0;
    Held<void> found;
    ListGetExtensionItem(found.out(), job.p->extensions, COMPLETION_STATES_EXTENSION_MAGIC);
    auto* states = static_cast<CompletionStatesExtensionO*>(found.p);
    // Holds the reference to a new extension until the function ends. The states pointer is
    // borrowed from either this or the found one, so neither may be released earlier.
    Held<CompletionStatesExtensionO> created;
    if (states == nullptr) {
        created.p = create<CompletionStatesExtensionO>(COMPLETION_STATES_EXTENSION_MAGIC, "o;o;o;");
        if (created.p == nullptr)
            return 0;
        created.p->results = ListNewFromPool(JOB_PHASE_COMPLETION_STATUS_MAGIC, MemGetDefaultPoolId());
        created.p->acknowledged = ListNewFromPool(JOB_PHASE_COMPLETION_STATUS_MAGIC, MemGetDefaultPoolId());
        if (!ListSetExtensionItem(&job.p->extensions, created.p))
            return 0;
        states = created.p;
    }
    // Entries are kept by phase number, not by the whole phase word, so different words with the
    // same number share one entry.
    const int32_t number = SCHED_PHASE_NUMBER(instance->phase);
    bool set = false;
    for (ListNodeO* n = states->results != nullptr ? states->results->first : nullptr; n != nullptr;
         n = n->next) {
        auto* entry = static_cast<JobPhaseCompletionStatusO*>(n->item);
        if (ObjCheckType(entry, JOB_PHASE_COMPLETION_STATUS_MAGIC) && entry->phase == number) {
            // Just the low eight bits are kept: a status of 0x102 is stored as 2. The policy is
            // given the same reduced value.
            entry->status = status & 0xff;
            set = true;
        }
    }
    if (!set) {
        Held<JobPhaseCompletionStatusO> entry(
            create<JobPhaseCompletionStatusO>(JOB_PHASE_COMPLETION_STATUS_MAGIC, "i;i;"));
        if (entry.p == nullptr || states->results == nullptr)
            return 0;
        entry.p->phase = number;
        entry.p->status = status & 0xff;
        ListAddLastItem(states->results, entry.p);
    }
    // An acknowledgement belongs to the status it was given for, so a new status removes those of
    // this phase. The next node is read first because the current one may be removed.
    for (ListNodeO* n = states->acknowledged != nullptr ? states->acknowledged->first : nullptr;
         n != nullptr;) {
        ListNodeO* next = n->next;
        auto* entry = static_cast<JobPhaseCompletionStatusO*>(n->item);
        if (ObjCheckType(entry, JOB_PHASE_COMPLETION_STATUS_MAGIC) && entry->phase == number)
            ListRemoveItem(n);
        n = next;
    }
    // The table comes before the in-memory list, so a failed write leaves the list showing what is
    // on disk.
    if (!SchedDbModifyJob(job.p))
        return 0;
    SchedAddJobToList(job.p);
    Held<void> mark;
    ListGetExtensionItem(mark.out(), job.p->extensions, POLICY_NAME_EXTENSION_MAGIC);
    auto* policy = static_cast<PolicyNameExtensionO*>(mark.p);
    if (policy != nullptr && policy->text1 != nullptr && *policy->text1 != '\0') {
        const char* client = job.p->description != nullptr ? job.p->description->client : nullptr;
        // The caller that passes a list gets copies of the texts, so the entries stay valid after
        // the job is released at the end of this function.
        if (updates == nullptr) {
            SchedPolicyUpdateJobStatus(policy->text1, client, job.p->title, status & 0xff);
        } else {
            Held<SchedPolicyStatusUpdateO> update(create<SchedPolicyStatusUpdateO>(
                SCHED_POLICY_STATUS_UPDATE_MAGIC, SCHED_POLICY_STATUS_UPDATE_FORMAT));
            if (update.p != nullptr) {
                update.p->policy = copyText(policy->text1);
                update.p->client = copyText(client);
                update.p->job = copyText(job.p->title);
                update.p->status = status & 0xff;
                ListAddLastItem(updates, update.p);
            }
        }
    }
    return 1;
}

/* ---- sets ---- */

int32_t SchedDbFindSetTable(void** out, const char* name) {
    if (out == nullptr)
        return 0;
    // Rows 5 to 12 are the set tables. "Policies" at 13 is outside the loop, so it cannot be
    // reached through the set functions. The name is compared without regard to case, and the
    // handle returned is borrowed.
    for (int i = 5; i < kPolicies; i++)
        if (gTables[i] != nullptr && same(gTables[i]->name, name)) {
            *out = gTables[i];
            return 1;
        }
    ModuleTrace(70, 0, TRACE_ALWAYS, "Unknown set name '%s'", name != nullptr ? name : "");
    return 0;
}

int32_t SchedDbGetSet(JobGuiSetRecordO** out, const char* name, const char* tableName) {
    IndxTableO* t = setTable(tableName);
    if (out == nullptr || t == nullptr || name == nullptr)
        return 0;
    Held<ObjStringO> key(ObjStringNew(name));
    void* object = nullptr;
    // The lookup goes through the Name index, with the 0 standing where an id would be given. An
    // object of the wrong type is released and treated as not found.
    if (!IndxGetObjectFromTable(&object, t, "Name", 0, key.p) ||
        !ObjCheckType(object, JOB_GUI_SET_RECORD_MAGIC)) {
        ObjRelease(&object);
        ModuleTrace(71, 0, TRACE_ALWAYS, "Unable to find set '%s'", name);
        return 0;
    }
    *out = static_cast<JobGuiSetRecordO*>(object);
    // Callers see the data in converted form, so they can check the type of record->object
    // straight away.
    convertSetData(*out);
    return 1;
}

// Lists whole records in Name order, despite the word names. With a filter, a record is kept if
// its extension holds an item of the filter's own type that compares equal to it; a record without
// such an item is left out.
int32_t SchedDbGetSetNameList(ListO** out, const char* tableName, void* filter) {
    IndxTableO* t = setTable(tableName);
    if (out == nullptr || t == nullptr)
        return 0;
    SetWalk walk;
    if (IndxWalkTable(t, "Name", collectSet, &walk) != 1) {
        ModuleTrace(72, 0, TRACE_ALWAYS, "Failed to walk set table '%s'", tableName);
        for (auto*& r : walk.records)
            ObjRelease(&r);
        return 0;
    }
    *out = ListNewFromPool(JOB_GUI_SET_RECORD_MAGIC, MemGetDefaultPoolId());
    for (JobGuiSetRecordO*& record : walk.records) {
        Held<void> details;
        if (filter != nullptr)
            ListGetExtensionItem(details.out(), record->extension, ObjHeaderOf(filter)->magic);
        if (filter == nullptr || (details.p != nullptr && ObjCompare(details.p, filter) == 1)) {
            convertSetData(record);
            // The list holds its own reference, so the one taken by collectSet is dropped for
            // every record, kept or not.
            ListAddLastItem(*out, record);
        }
        ObjRelease(&record);
    }
    return 1;
}

int32_t SchedDbAddSet(int32_t* id, void* authorisation, JobGuiSetRecordO* record, const char* tableName) {
    IndxTableO* t = setTable(tableName);
    if (t == nullptr || !ObjCheckType(record, JOB_GUI_SET_RECORD_MAGIC))
        return 0;
    int32_t newId = 0;
    if (!IndxAddObjectToTable(&newId, t, record))
        return 0;
    record->id = newId;
    if (id != nullptr)
        *id = newId;
    // Uses the name kept in the table handle rather than the argument, as the lookup accepts the
    // name in any case.
    raiseSetEvent("Set Created", "created", t->name, record->name, authorisation);
    return 1;
}

int32_t SchedDbModifySet(void* authorisation, JobGuiSetRecordO* record, const char* tableName) {
    IndxTableO* t = setTable(tableName);
    if (t == nullptr) {
        ModuleTrace(73, 0, TRACE_ALWAYS, "Unable to modify set - could not locate table");
        return 0;
    }
    // The type check guards the write, and the event further down is raised after a successful
    // write.
    if (!ObjCheckType(record, JOB_GUI_SET_RECORD_MAGIC) || IndxModifyObject(t, record) != 1) {
        ModuleTrace(74, 0, TRACE_ALWAYS, "Unable to modify set - database operation failed");
        return 0;
    }
    ModuleTrace(75, 0, TRACE_LIBNORMAL, "Modified set in table '%s'", t->name);
    raiseSetEvent("Set Modified", "modified", t->name, record->name, authorisation);
    return 1;
}

int32_t SchedDbDeleteSet(const char* name, const char* tableName) {
    IndxTableO* t = setTable(tableName);
    if (t == nullptr || name == nullptr)
        return 0;
    ModuleTrace(76, 0, TRACE_LIBNORMAL, "Delete entry '%s' from set table '%s'", name, t->name);
    Held<ObjStringO> key(ObjStringNew(name));
    // Returns the index result as it is. Unlike adding and modifying, deleting raises no event
    // here.
    return IndxDeleteObjectFromTable(t, "Name", 0, key.p);
}

// Lists backup selection sets in one of four shapes. With neither clientsOnly nor pluginsOnly
// there is one entry per matching set; with one of them, one entry per distinct client or plugin;
// with both, one per distinct pair. The entries follow the Name order of the sets.
int32_t SchedDbFindBackupSelectionSets(ListO** out, SchedBackupSelectionSetListRequestO* filter) {
    if (out == nullptr || !ObjCheckType(filter, SCHED_BACKUP_SELECTION_SET_LIST_REQUEST_MAGIC))
        return 0;
    ListO* all = nullptr;
    if (!SchedDbGetSetNameList(&all, "BackupSelectionSets", nullptr))
        return 0;
    Held<void> copies;
    ListGetExtensionItem(copies.out(), filter->extension, SCHED_SET_FILTER_COPIES_EXTENSION_MAGIC);
    const bool omitCopies =
        copies.p != nullptr && static_cast<SchedSetFilterCopiesExtensionO*>(copies.p)->omitCopies;
    // These two flags choose the shape of the result and take part in the copy test and the
    // distinct key below.
    const bool clients = filter->clientsOnly != 0, plugins = filter->pluginsOnly != 0;
    *out = ListNewFromPool(SCHED_BACKUP_SELECTION_SET_INFO_MAGIC, MemGetDefaultPoolId());
    std::vector<std::string> seen; /* distinct keys, lower case */
    for (ListNodeO* n = all->first; n != nullptr && *out != nullptr; n = n->next) {
        auto* record = static_cast<JobGuiSetRecordO*>(n->item);
        if (!ObjCheckType(record->object, BACKUP_SELECTIONS_MAGIC))
            continue;
        auto* selections = static_cast<BackupSelectionsO*>(record->object);
        // The client is the text of the first node of the selection tree. It is borrowed from the
        // record, which stays valid because the list of all sets is released at the very end.
        const TreeNodeO* root =
            ObjCheckType(selections->tree, TREE_MAGIC) ? selections->tree->first : nullptr;
        const char* client = nodeText(root);
        char* plugin = nullptr;
        int32_t pluginNo = 0;
        // The plugin name is a string of our own, freed at the bottom of the loop, so the body
        // must reach that point once it has been fetched.
        JobGetPrimaryPlugin(&plugin, &pluginNo, selections);
        bool keep = true;
        // The tests run from client to plugin to set name, and the trace names the first that
        // failed. A filter field left null passes its test.
        if (differs(filter->client, client)) {
            ModuleTrace(80, 0, TRACE_LIBVERBOSE, "Failed client test");
            keep = false;
        } else if (differs(filter->plugin, plugin)) {
            ModuleTrace(81, 0, TRACE_LIBVERBOSE, "Failed plugin test");
            keep = false;
        } else if (differs(filter->setName, record->name)) {
            ModuleTrace(82, 0, TRACE_LIBVERBOSE, "Failed backup set test");
            keep = false;
        } else if ((clients || plugins) && omitCopies && isCopyPlugin(plugin)) {
            // Copy plugins are dropped only in the distinct listings, and only when the filter's
            // extension asks for it. The plain listing of sets keeps them.
            keep = false;
        }
        if (keep) {
            // Lower-cased copies serve for comparing, while the entry keeps the spelling of the
            // first set met: "HostA" and then "hosta" give a single entry "HostA". The newline
            // between client and plugin keeps pairs such as "ab" with "c" and "a" with "bc" apart.
            std::string c = client != nullptr ? client : "", p = plugin != nullptr ? plugin : "";
            for (char& ch : c)
                ch = char(tolower(static_cast<unsigned char>(ch)));
            for (char& ch : p)
                ch = char(tolower(static_cast<unsigned char>(ch)));
            std::string distinct = clients && plugins ? c + '\n' + p
                                   : clients          ? c
                                   : plugins          ? p
                                                      : std::string();
            SchedBackupSelectionSetInfoO* info = nullptr;
            if (!clients && !plugins) {
                ModuleTrace(83, 0, TRACE_LIBVERBOSE, "Add set entry");
                info = newInfo(record->name, client, plugin, pluginNo);
                // The full record goes along just in the plain listing, with a reference of its
                // own, because a distinct entry can stand for several sets.
                if (info != nullptr && filter->includeRecord && ObjIncRefCount(record) == 1)
                    info->record = record;
            } else if (std::find(seen.begin(), seen.end(), distinct) == seen.end()) {
                seen.push_back(distinct);
                if (clients && plugins) {
                    ModuleTrace(84, 0, TRACE_LIBVERBOSE, "Add client/plugin entry");
                    info = newInfo(nullptr, client, plugin, pluginNo);
                } else if (clients) {
                    ModuleTrace(85, 0, TRACE_LIBVERBOSE, "Add client entry");
                    // The plugin shown with a client is that of the first set met for it, not a
                    // list of the client's plugins.
                    info = newInfo(nullptr, client, plugin, pluginNo);
                } else {
                    ModuleTrace(86, 0, TRACE_LIBVERBOSE, "Add plugin entry");
                    info = newInfo(nullptr, nullptr, plugin, pluginNo);
                }
            }
            if (info != nullptr) {
                // The list keeps its own reference, so the local one is released straight away.
                ListAddLastItem(*out, info);
                ObjRelease(&info);
            }
        }
        if (plugin != nullptr)
            MemFree(&plugin);
    }
    ObjRelease(&all);
    return *out != nullptr ? 1 : 0;
}

void SchedDbSetEventSink(SchedEventSinkT sink) {
    // Null goes back to raising events through the auditor.
    gEventSink = sink;
}

void SchedDbSetUserNameSource(SchedUserNameT source) {
    // Null goes back to asking the auditor for the name.
    gUserName = source;
}

} /* extern "C" */

/* ---- backup and restore of the whole database ---- */

namespace {

constexpr int32_t kRestoreWaitSeconds = 600; /* longest silence of a restore source */

// Pairs a message type with the kind of object it must carry; SchedDbRestoreObject refuses a
// message where the two do not agree.
struct RestoreKind {
    int32_t type;
    uint32_t kind;
};

const RestoreKind kRestoreKinds[] = {
    {DB_DATABASE_MSG, DB_BACKUP_DATABASE_MAGIC},     {DB_TABLE_MSG, DB_BACKUP_TABLE_MAGIC},
    {DB_RECORD_MSG, DB_BACKUP_RECORD_MAGIC},         {DB_FILE_DATA_MSG, DB_BACKUP_FILE_DATA_MAGIC},
    {DB_END_MARKER_MSG, DB_BACKUP_END_MARKER_MAGIC},
};

/* The restore's source: the peer, and what else arrived while the restore read from it. */
struct RestoreSource {
    MsgAddressO* peer;
    std::vector<MsgMessageO*> held; /* in order of arrival, one reference each */
};

/* nextFromSource - the next restore message of the peer. Nothing else is served meanwhile:
 * the database is closed, so what other processes send waits for the restore's end. */
int32_t nextFromSource(void** object, void* data) {
    *object = nullptr;
    auto* source = static_cast<RestoreSource*>(data);
    // A new limit is set for every object, so the 600 seconds bound the wait for one message and
    // not the restore as a whole. Messages from others do not extend it.
    TimeTimeoutO* limit = nullptr;
    if (!TimeCreateAndSetTimeout(&limit, kRestoreWaitSeconds, 0))
        return 0;
    MsgMessageO* message = nullptr;
    while (message == nullptr && !TimeTimeoutHasExpired(limit)) {
        if (MsgReceive(&message, limit) != 1 || message == nullptr)
            continue;
        // Pings are answered even now, so that a long restore does not look like a dead process to
        // whoever is asking.
        if (message->type == MSG_PING_MSG) {
            MsgPong(message);
            ObjRelease(&message);
        } else if (!MsgIsFrom(message, source->peer)) {
            // The reference moves into the held list. Clearing the pointer keeps the loop waiting
            // for the peer.
            source->held.push_back(message);
            message = nullptr;
        }
    }
    ObjRelease(&limit);
    // After a timeout the message is null, which SchedDbRestoreObject reports as a failure.
    int32_t ok = SchedDbRestoreObject(object, message);
    ObjRelease(&message);
    return ok;
}

/* requeue - the held messages back in front of the receive queue, in their order */
void requeue(std::vector<MsgMessageO*>& held) {
    // Goes from last to first because each message is put at the front: with A, B, C held,
    // requeuing C, then B, then A leaves the queue as A, B, C.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        MsgRequeue(*it);
        ObjRelease(&*it);
    }
    held.clear();
}

} // namespace

extern "C" {

/* SchedDbRestoreObject - the backup object a restore message carries (one reference) */
int32_t SchedDbRestoreObject(void** out, MsgMessageO* message) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (message == nullptr) {
        ModuleTrace(90, 1, TRACE_ALWAYS, "No restore message from the source");
        return 0;
    }
    for (const RestoreKind& k : kRestoreKinds) {
        if (k.type != message->type)
            continue;
        if (!ObjCheckType(message->body, k.kind)) {
            ModuleTrace(91, 1, TRACE_ALWAYS, "Restore message %ld carries the wrong object", long(k.type));
            return 0;
        }
        // The caller releases the message right after this, so the body needs a reference of its
        // own to survive it.
        ObjIncRefCount(message->body);
        *out = message->body;
        return 1;
    }
    ModuleTrace(92, 1, TRACE_ALWAYS, "Unexpected message %ld during restore", long(message->type));
    return 0;
}

/* SchedDbRestoreFrom - the restore with any source of backup objects */
int32_t SchedDbRestoreFrom(DbRestoreSourceT source, void* data) {
    ModuleTrace(93, 0, TRACE_ALWAYS, "Release existing database");
    // The handles have to be gone before DbRestoreDatabase replaces the database under the same
    // name.
    SchedDbClose();
    ModuleTrace(94, 0, TRACE_ALWAYS, "Start to restore the database");
    if (DbRestoreDatabase(SCHED_DATABASE_NAME, nullptr, source, data, 0, 1) == 1) {
        ModuleTrace(95, 0, TRACE_ALWAYS, "Restored the database");
        return 1; /* left closed: the next start of the scheduler reads it */
    }
    ModuleTrace(96, 1, TRACE_ALWAYS, "Restore failed, reopening the existing database");
    // The in-memory job list is set up again first, because SchedDbInitialize loads the stored
    // jobs and phases into it. Result 0 then means that the restore failed but the scheduler can
    // go on with its existing database.
    if (SchedJobListInitialize() == 1 && SchedDbInitialize() == 1)
        return 0;
    /* Serving requests without a database would lose every change they make. */
    ModuleTrace(97, 1, TRACE_ALWAYS, "Failed to restore existing database");
    ProcCrash(1);
    // Makes sure that the process ends here even if ProcCrash should come back.
    _exit(1);
}

/* SchedDbRestore - the whole database replaced by one read from the peer */
int32_t SchedDbRestore(MsgAddressO* source, int32_t flag) {
    (void)flag;
    RestoreSource from{source, {}};
    int32_t ok = SchedDbRestoreFrom(nextFromSource, &from);
    // Runs after success and after failure alike, so requests that arrived during the restore are
    // still served.
    requeue(from.held);
    return ok;
}

} /* extern "C" */

/* ---- instance data and instance status lists ---- */

namespace {

/* instanceRecords - the "InstanceData" records of a job (and instance, unless -1), Id order */
bool instanceRecords(std::vector<SchedInstanceDataO*>* out, int32_t jobId, int32_t instance) {
    // Collects through a walk over the whole table, with the two ids as the test. The vector's
    // entries are owned references that the caller drops with releaseAll.
    struct Walk {
        std::vector<SchedInstanceDataO*>* out;
        int32_t jobId, instance;
    } walk{out, jobId, instance};
    auto visit = [](void* object, void* cookie) -> int32_t {
        auto* w = static_cast<Walk*>(cookie);
        auto* data = static_cast<SchedInstanceDataO*>(object);
        if (ObjCheckType(data, JOB_INSTANCE_DATA_MAGIC) && data->jobId == w->jobId &&
            (w->instance == -1 || data->instance == w->instance)) {
            ObjIncRefCount(data);
            w->out->push_back(data);
        }
        return 1;
    };
    if (IndxWalkTable(table(kInstanceData), "Id", visit, &walk) == 1)
        return true;
    // A failed walk leaves the vector empty, so callers need to clean up only after success.
    for (SchedInstanceDataO*& d : *out)
        ObjRelease(&d);
    out->clear();
    return false;
}

void releaseAll(std::vector<SchedInstanceDataO*>& records) {
    for (SchedInstanceDataO*& d : records)
        ObjRelease(&d);
    records.clear();
}

// An exact match on the text, case included. Recovery and the last-start search make the same
// comparison, so code that logs a start must use SCHED_JOB_STARTED itself.
bool isStarted(const SchedChangesO* change) {
    return change->message != nullptr && strcmp(change->message, SCHED_JOB_STARTED) == 0;
}

} // namespace

extern "C" {

/* SchedDbStoreInstanceData - the one record of a job's instance, in place of any before it */
int32_t SchedDbStoreInstanceData(SchedInstanceDataO* record) {
    if (!ObjCheckType(record, JOB_INSTANCE_DATA_MAGIC))
        return 0;
    ModuleTrace(100, 0, TRACE_LIBNORMAL, "Storing instance data for job %ld, instance %ld",
                long(record->jobId), long(record->instance));
    // Old records go before the new one is added, and the add is skipped if a deletion failed.
    // That keeps it to one record for a job and instance.
    if (!SchedDbDeleteInstanceData(record->jobId, record->instance) ||
        !addRecord(kInstanceData, record, &record->id)) {
        ModuleTrace(101, 1, TRACE_ALWAYS, "Failed to store instance data");
        return 0;
    }
    return 1;
}

/* SchedDbGetInstanceData - the record of the run's job and instance */
int32_t SchedDbGetInstanceData(SchedInstanceDataO** out, SchedJobInstanceO* instance) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!ObjCheckType(instance, JOB_INSTANCE_MAGIC))
        return 0;
    ModuleTrace(102, 0, TRACE_LIBNORMAL, "Load instance data for job %ld, instance %ld",
                long(instance->jobId), long(instance->instance));
    std::vector<SchedInstanceDataO*> found;
    if (!instanceRecords(&found, instance->jobId, instance->instance) || found.empty()) {
        ModuleTrace(103, 0, TRACE_LIBNORMAL, "No instance data present");
        return 0;
    }
    *out = found.front();
    // Clearing the slot keeps the returned record out of releaseAll, which drops the references to
    // any others.
    found.front() = nullptr;
    releaseAll(found);
    return 1;
}

/* SchedDbDeleteInstanceData - every record of the job's instance; 1 also when there was none */
int32_t SchedDbDeleteInstanceData(int32_t jobId, int32_t instance) {
    // An instance of -1 would match every instance of the job, because instanceRecords reads it as
    // any.
    std::vector<SchedInstanceDataO*> found;
    if (!instanceRecords(&found, jobId, instance))
        return 0;
    bool ok = true;
    // The deletion stands before the && so that it is tried for every record, even after one has
    // failed.
    for (SchedInstanceDataO* d : found)
        ok = IndxDeleteObjectFromTable(table(kInstanceData), "Id", d->id, nullptr) == 1 && ok;
    releaseAll(found);
    return ok ? 1 : 0;
}

/* SchedDbGetInstanceStatusList - one SCHED_INST_STATUS per run started from `from` to `to` */
int32_t SchedDbGetInstanceStatusList(ListO** out, int32_t from, int32_t to) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    using Key = std::tuple<int32_t, int32_t, int32_t>; /* job, instance, phase word */
    // Owns the status objects, several per instance if it had several phases. The maps also fix
    // the order of the result: by job, then by instance, and within an instance by the date of the
    // start.
    std::map<int32_t, std::map<int32_t, std::vector<SchedInstStatusO*>>> runs;
    // Points at the entries owned by runs and holds no references. It serves to find the entry
    // that a later record belongs to.
    std::map<Key, SchedInstStatusO*> open;
    auto release = [&] {
        for (auto& job : runs)
            for (auto& inst : job.second)
                for (SchedInstStatusO*& s : inst.second)
                    ObjRelease(&s);
    };
    IndxCursorO* cursor = nullptr;
    if (!IndxGetFieldCursor(&cursor, table(kChanges), "Date")) {
        ModuleTrace(110, 1, TRACE_ALWAYS, "Failed to generate basic list of job instances");
        return 0;
    }
    bool ok = true;
    int32_t r = IndxFirstKey(cursor);
    if (r != INDX_RESULT_FOUND)
        ModuleTrace(111, 0, TRACE_LIBNORMAL, "SchedDBBuildInstStatusList(): empty index.");
    for (; r == INDX_RESULT_FOUND; r = IndxNextKey(cursor)) {
        void* object = nullptr;
        if (!IndxGetObjectAtCursor(&object, cursor) || !ObjCheckType(object, SCHED_CHANGES_MAGIC)) {
            ModuleTrace(112, 1, TRACE_ALWAYS, "Failed to get object at cursor in job history table.");
            ObjRelease(&object);
            ok = false;
            break;
        }
        auto* change = static_cast<SchedChangesO*>(object);
        // A limit of 0 means no end. Dates rise along this index, so the first record past the
        // limit ends the search.
        if (to != 0 && change->date > to) {
            ObjRelease(&object);
            break;
        }
        Key key{change->jobId, change->instanceId, change->phaseId};
        if (change->date < from) {
            /* started before the range: its later records are not shown */
        } else if (isStarted(change)) {
            auto* status = create<SchedInstStatusO>(SCHED_INST_STATUS_MAGIC, "i;i;i;i;i;i;o;o;o;");
            if (status == nullptr) {
                ObjRelease(&object);
                ok = false;
                break;
            }
            status->jobId = change->jobId;
            status->instance = change->instanceId;
            status->phase = change->phaseId;
            status->startTime = change->date;
            // Shown as running until a later record in the range says otherwise. With a start at
            // 1000, an end record at 1500 and to set to 1200, the run is listed as "Running".
            status->status = ObjStringNew("Running");
            if (change->sessionId != nullptr && ObjIncRefCount(change->sessionId) == 1)
                status->sessionId = change->sessionId;
            runs[change->jobId][change->instanceId].push_back(status);
            // If the same key starts twice, both starts stay in the result and later records go to
            // the newer one.
            open[key] = status;
        } else if (auto found = open.find(key); found != open.end()) {
            // The entry stays in the open map, so with several later records the last one in the
            // range decides the status text and the end time.
            ObjRelease(&found->second->status);
            found->second->status = ObjStringNew(change->message != nullptr ? change->message : "");
            found->second->endTime = change->date;
        } else {
            ModuleTrace(113, 0, TRACE_LIBVERBOSE,
                        "Cannot find Job ID for job history update in current instance status results. Job "
                        "must have started outside of search range.");
        }
        ObjRelease(&object);
    }
    IndxReleaseCursor(&cursor);
    if (!ok) {
        ModuleTrace(114, 1, TRACE_ALWAYS, "Failed to generate basic list of job instances");
        release();
        return 0;
    }
    /* The transfer statistics of each instance go with every status of that instance. */
    for (auto& [jobId, instances] : runs) {
        // Fetched once per job with -1 for any instance, which saves a walk over the table for
        // each instance.
        std::vector<SchedInstanceDataO*> data;
        if (!instanceRecords(&data, jobId, -1)) {
            ModuleTrace(115, 1, TRACE_ALWAYS, "Failed to add statistical information to instance list");
            release();
            return 0;
        }
        for (auto& [instance, statuses] : instances) {
            // The first statistics found for the instance are used, and the same object is
            // attached to each of its statuses. An instance without statistics is still listed.
            void* stats = nullptr;
            for (SchedInstanceDataO* d : data)
                if (d->instance == instance && stats == nullptr)
                    ListGetExtensionItem(&stats, d->extension, JOB_TRANSFER_STATS_MAGIC);
            if (stats == nullptr) {
                ModuleTrace(116, 0, TRACE_LIBVERBOSE, "No stats for job %ld instance %ld", long(jobId),
                            long(instance));
                continue;
            }
            for (SchedInstStatusO* s : statuses)
                ListSetExtensionItem(&s->extension, stats);
            ObjRelease(&stats);
        }
        releaseAll(data);
    }
    *out = ListNewFromPool(SCHED_INST_STATUS_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr) {
        release();
        return 0;
    }
    for (auto& job : runs)
        for (auto& inst : job.second)
            for (SchedInstStatusO* s : inst.second)
                ListAddLastItem(*out, s);
    // Drops the references held by runs; the list keeps its own.
    release();
    return 1;
}

} /* extern "C" */

/* ---- owners, bulk record operations and policies ---- */

namespace {

/* itemId - the record id a bulk list item names: an OBJ_INTEGER, or a record's first field */
bool itemId(int32_t* id, void* item) {
    // Lets the bulk calls take either plain ids or the records themselves. Any other kind of item
    // gives false, which bulk then reports as a failed item.
    if (ObjCheckType(item, OBJ_INTEGER_MAGIC)) {
        *id = static_cast<ObjIntegerO*>(item)->value;
        return true;
    }
    if (ObjCheckType(item, JOB_RECORD_MAGIC) || ObjCheckType(item, SCHED_PHASE_INFO_MAGIC)) {
        *id = *static_cast<int32_t*>(item); /* Id is the first field of both */
        return true;
    }
    return false;
}

/* bulk - applies the operation to every item; the items it failed on go to `failed` */
template <typename Op> int32_t bulk(ListO** failed, ListO* items, Op op) {
    if (failed != nullptr)
        *failed = nullptr;
    if (!ObjCheckType(items, LIST_MAGIC))
        return 0;
    // Collects what could not be done without stopping the run. With three items of which the
    // second fails, the other two are still carried out, *failed holds one item and the result is
    // 0.
    Held<ListO> misses(ListNewFromPool(0, MemGetDefaultPoolId()));
    for (ListNodeO* n = items->first; n != nullptr; n = n->next)
        if (!op(n->item) && misses.p != nullptr)
            ListAddLastItem(misses.p, n->item);
    bool all = misses.p != nullptr && misses.p->count == 0;
    // The list is passed to the caller by clearing the holder. When everything succeeded *failed
    // stays null, so there is nothing to release.
    if (failed != nullptr && misses.p != nullptr && misses.p->count > 0) {
        *failed = misses.p;
        misses.p = nullptr;
    }
    return all ? 1 : 0;
}

/* policyName - the name of a policy object: its first field, a string */
const char* policyName(void* policy) {
    return policy != nullptr ? *static_cast<char**>(policy) : nullptr;
}

bool policyRecord(JobGuiSetRecordO** out, const char* name) {
    *out = nullptr;
    if (name == nullptr || table(kPolicies) == nullptr)
        return false;
    // Policy records have the same four fields as set records, so the same struct is used for both
    // and the kind tells them apart. The caller gets one reference, and with it the policy object
    // inside.
    Held<ObjStringO> key(ObjStringNew(name));
    void* object = nullptr;
    if (!IndxGetObjectFromTable(&object, table(kPolicies), "Name", 0, key.p) ||
        !ObjCheckType(object, JOB_GUI_POLICY_RECORD_MAGIC)) {
        ObjRelease(&object);
        return false;
    }
    *out = static_cast<JobGuiSetRecordO*>(object);
    return true;
}

} // namespace

extern "C" {

/* SchedDbReassignJobOwner - every job of the old uid given to the new owner */
int32_t SchedDbReassignJobOwner(SchedReassignContextT* context) {
    if (context == nullptr)
        return 0;
    ListO* jobs = nullptr;
    // Takes all jobs, switched off or not, since ownership does not depend on that.
    if (!jobsWhere(&jobs, [](JobRecordO*) { return true; })) {
        ModuleTrace(120, 0, TRACE_ALWAYS, "Failed to walk joblist!");
        return 0;
    }
    bool ok = true;
    for (ListNodeO* n = jobs->first; n != nullptr; n = n->next) {
        auto* job = static_cast<JobRecordO*>(n->item);
        ModuleTrace(121, 0, TRACE_LIBVERBOSE, "Considering reassign for job '%ld'", long(job->jobId));
        Held<void> held;
        ListGetExtensionItem(held.out(), job->extensions, JOB_OWNER_MAGIC);
        auto* owner = static_cast<JobOwnerO*>(held.p);
        if (owner == nullptr) {
            ModuleTrace(122, 0, TRACE_LIBVERBOSE, "Job is owned by no-one");
            continue;
        }
        if (owner->uid != context->oldUid) {
            ModuleTrace(123, 0, TRACE_LIBVERBOSE, "Don't reassign this one");
            continue;
        }
        ModuleTrace(124, 0, TRACE_LIBNORMAL, "Reassigning owner for job '%ld' to uid '%ld'", long(job->jobId),
                    long(context->newUid));
        // The owner object found in the job is changed in place. The old name is freed before the
        // copy of the new one takes its slot, and a null new name leaves the job with a uid and no
        // name.
        owner->uid = context->newUid;
        MemFree(&owner->name);
        owner->name = copyText(context->newUserName);
        // ok comes last, so a failure on one job does not keep the next ones from being written.
        // Within a job the record is written only if the extension was set. The in-memory list is
        // not updated here.
        ok = ListSetExtensionItem(&job->extensions, owner) == 1 && SchedDbModifyJob(job) == 1 && ok;
    }
    ObjRelease(&jobs);
    return ok ? 1 : 0;
}

/* SchedDbGetJobs - the job records of the listed ids; the list keeps the ids not found */
int32_t SchedDbGetJobs(ListO** out, ListO* ids) {
    if (out == nullptr || !ObjCheckType(ids, LIST_MAGIC))
        return 0;
    *out = ListNewFromPool(JOB_RECORD_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    for (ListNodeO *n = ids->first, *next = nullptr; n != nullptr; n = next) {
        // Read before the node can be removed from the list.
        next = n->next;
        int32_t id = 0;
        JobRecordO* job = nullptr;
        if (itemId(&id, n->item) && getById(&job, kJobs, id) && ObjCheckType(job, JOB_RECORD_MAGIC)) {
            ListAddLastItem(*out, job);
            ListRemoveItem(n);
        }
        ObjRelease(&job);
    }
    // Success even if no id was found: the caller looks at what is left in the ids list to see
    // which are missing.
    return 1;
}

int32_t SchedDbModifyJobs(ListO** failed, ListO* records) {
    ModuleTrace(125, 0, TRACE_LIBNORMAL, "Modify multiple records in the jobs table");
    return bulk(failed, records,
                [](void* item) { return SchedDbModifyJob(static_cast<JobRecordO*>(item)) == 1; });
}

int32_t SchedDbDeleteJobs(ListO** failed, ListO* ids) {
    ModuleTrace(126, 0, TRACE_LIBNORMAL, "Deleting multiple job records from jobs table");
    // Items may be integers or job records, as itemId accepts both. An item of another kind counts
    // as failed, like an id that cannot be deleted.
    return bulk(failed, ids, [](void* item) {
        int32_t id = 0;
        if (!itemId(&id, item) || IndxDeleteObjectFromTable(table(kJobs), "Id", id, nullptr) != 1) {
            ModuleTrace(127, 0, TRACE_LIBNORMAL, "Could not find key");
            return false;
        }
        return true;
    });
}

int32_t SchedDbSelectPolicyJobs(ListO** out, ListO* records) {
    if (out == nullptr || !ObjCheckType(records, LIST_MAGIC))
        return 0;
    *out = ListNewFromPool(JOB_RECORD_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    for (ListNodeO *n = records->first, *next = nullptr; n != nullptr; n = next) {
        next = n->next;
        auto* job = static_cast<JobRecordO*>(n->item);
        if (!ObjCheckType(job, JOB_RECORD_MAGIC))
            continue;
        Held<void> extension;
        ListGetExtensionItem(extension.out(), job->extensions, POLICY_NAME_EXTENSION_MAGIC);
        JobGuiSetRecordO* policy = nullptr;
        // The extension's first field is the policy name. The lookup serves to show that the
        // policy exists in the database; the record itself is released again below. Jobs that name
        // an unknown policy stay in the input list.
        if (extension.p != nullptr && policyRecord(&policy, *static_cast<char**>(extension.p))) {
            ListAddLastItem(*out, job);
            ListRemoveItem(n);
        }
        ObjRelease(&policy);
    }
    // Result 0 can also mean that no job matched. *out then holds an empty list that the caller
    // still has to release.
    return (*out)->count > 0 ? 1 : 0;
}

int32_t SchedDbAddScheduledPhases(ListO** failed, ListO* phases) {
    ModuleTrace(128, 0, TRACE_LIBNORMAL, "Adding multiple records to scheduled phases table");
    return bulk(failed, phases, [](void* item) {
        return SchedDbAddScheduledPhase(static_cast<SchedPhaseInfoO*>(item)) == 1;
    });
}

int32_t SchedDbModifyScheduledPhases(ListO** failed, ListO* phases) {
    return bulk(failed, phases, [](void* item) {
        // The type is checked here because SchedDbModifyScheduledPhase passes its argument to the
        // index without a check.
        return ObjCheckType(item, SCHED_PHASE_INFO_MAGIC) &&
               SchedDbModifyScheduledPhase(static_cast<SchedPhaseInfoO*>(item)) == 1;
    });
}

int32_t SchedDbDeleteScheduledPhases(ListO** failed, ListO* ids) {
    ModuleTrace(129, 0, TRACE_LIBNORMAL, "Deleting multiple schedule records from scheduledphases table");
    return bulk(failed, ids, [](void* item) {
        int32_t id = 0;
        if (!itemId(&id, item) || IndxDeleteObjectFromTable(table(kPhases), "Id", id, nullptr) != 1) {
            ModuleTrace(130, 0, TRACE_LIBNORMAL, "Could not find key");
            return false;
        }
        return true;
    });
}

/* SchedDbGetAllSets - every record of the set table, converted, in Id order */
int32_t SchedDbGetAllSets(ListO** out, const char* tableName) {
    void* found = nullptr;
    if (out == nullptr || !SchedDbFindSetTable(&found, tableName)) {
        ModuleTrace(131, 0, TRACE_ALWAYS, "Failed to find set table '%s'", tableName ? tableName : "");
        return 0;
    }
    SetWalk walk;
    // Walks by Id, where SchedDbGetSetNameList walks by Name, and takes no filter.
    if (IndxWalkTable(static_cast<IndxTableO*>(found), "Id", collectSet, &walk) != 1) {
        ModuleTrace(132, 0, TRACE_ALWAYS, "Failed to walk set table '%s'", tableName);
        for (auto*& r : walk.records)
            ObjRelease(&r);
        return 0;
    }
    *out = ListNewFromPool(JOB_GUI_SET_RECORD_MAGIC, MemGetDefaultPoolId());
    for (JobGuiSetRecordO*& record : walk.records) {
        convertSetData(record);
        if (*out != nullptr)
            ListAddLastItem(*out, record);
        ObjRelease(&record);
    }
    return *out != nullptr ? 1 : 0;
}

/* ---- policies ---- */

int32_t SchedDbAddPolicy(void* policy) {
    if (policyName(policy) == nullptr || table(kPolicies) == nullptr)
        return 0;
    Held<JobGuiSetRecordO> record(create<JobGuiSetRecordO>(JOB_GUI_POLICY_RECORD_MAGIC, "i;s;o;o;"));
    if (record.p == nullptr)
        return 0;
    // The record's name is copied from the policy object when it is added and is what later
    // lookups go by.
    record.p->name = copyText(policyName(policy));
    // The record will release its object when it goes, so it needs a reference besides the
    // caller's.
    ObjIncRefCount(policy);
    record.p->object = policy;
    return addRecord(kPolicies, record.p, &record.p->id) ? 1 : 0;
}

int32_t SchedDbGetPolicy(void** out, const char* name) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    JobGuiSetRecordO* record = nullptr;
    if (!policyRecord(&record, name) || record->object == nullptr) {
        ModuleTrace(133, 0, TRACE_ALWAYS, "Policy '%s' not in database", name ? name : "");
        ObjRelease(&record);
        return 0;
    }
    *out = record->object;
    // Moves the policy from the record to the caller. Without the null, releasing the record would
    // also release the object just handed out.
    record->object = nullptr;
    ObjRelease(&record);
    return 1;
}

int32_t SchedDbModifyPolicy(const char* name, void* policy) {
    JobGuiSetRecordO* record = nullptr;
    if (policy == nullptr || !policyRecord(&record, name))
        return 0;
    // The record is found by name and keeps that name, even if the new policy object carries
    // another one in its first field.
    ObjRelease(&record->object);
    ObjIncRefCount(policy);
    record->object = policy;
    int32_t ok = IndxModifyObject(table(kPolicies), record);
    ObjRelease(&record);
    return ok == 1 ? 1 : 0;
}

int32_t SchedDbDeletePolicy(const char* name) {
    if (name == nullptr || table(kPolicies) == nullptr)
        return 0;
    Held<ObjStringO> key(ObjStringNew(name));
    return IndxDeleteObjectFromTable(table(kPolicies), "Name", 0, key.p) == 1 ? 1 : 0;
}

/* SchedDbGetPolicyList - the policy objects in Name order */
int32_t SchedDbGetPolicyList(ListO** out) {
    if (out == nullptr || table(kPolicies) == nullptr)
        return 0;
    *out = ListNewFromPool(0, MemGetDefaultPoolId());
    auto add = [](void* object, void* list) -> int32_t {
        auto* record = static_cast<JobGuiSetRecordO*>(object);
        // Records without a policy object are left out and do not fail the walk.
        if (!ObjCheckType(record, JOB_GUI_POLICY_RECORD_MAGIC) || record->object == nullptr)
            return 1;
        return ListAddLastItem(static_cast<ListO*>(list), record->object) == 1 ? 1 : 0;
    };
    if (*out == nullptr || IndxWalkTable(table(kPolicies), "Name", add, *out) != 1) {
        ObjRelease(out);
        return 0;
    }
    return 1;
}

/* SchedDbGetPoliciesByName - the policy records of the names found; the list keeps the rest */
int32_t SchedDbGetPoliciesByName(ListO** out, ListO* names) {
    if (out == nullptr || !ObjCheckType(names, LIST_MAGIC))
        return 0;
    *out = ListNewFromPool(JOB_GUI_POLICY_RECORD_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    for (ListNodeO *n = names->first, *next = nullptr; n != nullptr; n = next) {
        next = n->next;
        JobGuiSetRecordO* record = nullptr;
        // Returns whole records, unlike SchedDbGetPolicyList, which returns the policy objects.
        // Items that are not strings remain in the list along with the names not found.
        if (ObjCheckType(n->item, OBJ_STRING_MAGIC) && policyRecord(&record, ObjGetString(n->item))) {
            ListAddLastItem(*out, record);
            ListRemoveItem(n);
        }
        ObjRelease(&record);
    }
    return 1;
}

} /* extern "C" */

/* ---- backup of the whole database ---- */

namespace {

constexpr int64_t kBackupSizeBase = 10485760; /* what the estimate starts from (10 MB) */

struct SizeWalk {
    int64_t bytes = kBackupSizeBase;
    int32_t objects = 0;
};

/* countObject - the stored data of a backup walk: records and side-file chunks (the
 * database, table and end-marker objects are within the base figure) */
int32_t countObject(void* object, void* data) {
    auto* walk = static_cast<SizeWalk*>(data);
    // Counts every object of the walk, including the kinds that add no bytes. Records of 1000 and
    // 500 bytes give 10485760 + 1500 = 10487260.
    walk->objects++;
    if (!ObjCheckType(object, DB_BACKUP_RECORD_MAGIC) && !ObjCheckType(object, DB_BACKUP_FILE_DATA_MAGIC))
        return 1;
    int32_t size = ObjSerializedSize(object);
    ModuleTrace(140, 0, TRACE_LIBVERBOSE, "Size of Db object is %ld", long(size));
    // A size of 0 or below adds nothing, so it cannot lower the estimate.
    if (size > 0)
        walk->bytes += size;
    return 1;
}

/* A backup serves nothing else: what arrives meanwhile waits for its end, in order. */
int32_t holdMessage(MsgMessageO* message, void* data) {
    // Takes a reference because the message has to outlast this call; requeue gives it back.
    ObjIncRefCount(message);
    static_cast<std::vector<MsgMessageO*>*>(data)->push_back(message);
    return 1;
}

} // namespace

extern "C" {

/* SchedDbBackupSizeEstimate - the estimate and the objects a backup walk counted */
int32_t SchedDbBackupSizeEstimate(int64_t* bytes, int32_t* objects) {
    SizeWalk walk;
    // Runs the real backup walk without a destination, with countObject receiving the objects. The
    // estimate therefore follows the same path as a backup, and it reads the whole database. With
    // the database closed the figures are the base size and 0 objects, and the result is 0.
    int32_t ok = gDatabase != nullptr && DbBackupDatabase(nullptr, gDatabase, nullptr, countObject, nullptr,
                                                          &walk, 1, nullptr, nullptr) == 1;
    if (bytes != nullptr)
        *bytes = walk.bytes;
    if (objects != nullptr)
        *objects = walk.objects;
    return ok ? 1 : 0;
}

/* SchedDbSendBackupSize - the estimated size of a backup of the database, on the channel */
int32_t SchedDbSendBackupSize(MsgAddressO* channel) {
    SizeWalk walk;
    int32_t ok = SchedDbBackupSizeEstimate(&walk.bytes, &walk.objects);
    Held<DbBackupSizeO> size(create<DbBackupSizeO>(DB_BACKUP_SIZE_MAGIC, DB_BACKUP_SIZE_FORMAT));
    if (size.p == nullptr)
        return 0;
    size.p->bytes = walk.bytes;
    size.p->process = copyText(ProcName());
    size.p->objects = walk.objects;
    // A failed estimate is still sent, marked as unsuccessful, so that the other side gets an
    // answer. The function itself then returns 0.
    size.p->success = ok ? 1 : 0;
    return MsgSendObject(channel, DB_BACKUP_SIZE_MSG, size.p) == 1 ? ok : 0;
}

/* SchedDbBackup - the whole database to the backup agent, tagged with the backup id */
int32_t SchedDbBackup(MsgAddressO* destination, const UniqueT* backupId) {
    if (gDatabase == nullptr)
        return 0;
    std::vector<MsgMessageO*> held;
    int32_t running = 1;
    // The objects go to the destination, so the object callback has nothing to do and just lets
    // the walk go on. Messages that arrive are collected by holdMessage into held.
    int32_t ok = DbBackupDatabase(
        destination, gDatabase, nullptr, [](void*, void*) -> int32_t { return 1; }, holdMessage, &held, 1,
        backupId, &running);
    // Done whatever the outcome, so that the messages held back are served and their references
    // released.
    requeue(held);
    return ok == 1 ? 1 : 0;
}

} /* extern "C" */

/* ---- bulk scheduling support ---- */

namespace {

SchedHistoryViewHookT gHistoryView = nullptr;

// Goes through the list twice: all items are checked before the first is visited, so a list with
// one wrong item is refused with nothing changed. A null list fails, an empty one succeeds.
template <typename Visit> bool eachRequest(ListO* requests, Visit visit) {
    if (requests == nullptr)
        return false;
    for (ListNodeO* node = requests->first; node != nullptr; node = node->next)
        if (!ObjCheckType(node->item, SCHED_NEW_PHASE_CONTEXT_MAGIC))
            return false;
    for (ListNodeO* node = requests->first; node != nullptr; node = node->next)
        visit(static_cast<SchedNewPhaseContextO*>(node->item));
    return true;
}

// Takes over the caller's reference to the item and releases it whether or not the item could be
// added; the list holds its own. The request's extension list is created on first use.
bool addWorkItem(SchedNewPhaseContextO* request, void* item) {
    if (item == nullptr)
        return false;
    if (request->extension == nullptr)
        request->extension = ListNewFromPool(0, MemGetDefaultPoolId());
    bool ok = request->extension != nullptr && ListAddLastItem(request->extension, item) == 1;
    ObjRelease(&item);
    return ok;
}

} // namespace

extern "C" {

/* SchedDbLoadScheduleStanzas - the governing stanza of every request's phase */
int32_t SchedDbLoadScheduleStanzas(ListO* requests) {
    int32_t count = 0;
    ListGetItemCount(requests, &count);
    ModuleTrace(150, 0, TRACE_LIBNORMAL, "Loading schedule stanza for %ld job phases", long(count));
    bool ok = true;
    if (!eachRequest(requests, [&ok](SchedNewPhaseContextO* request) {
            StnzT* stanza = nullptr;
            if (!SchedDbGetPhaseScheduleStanza(&stanza, request->jobId, request->phase)) {
                // A phase without a usable schedule gets an empty stanza. That way the request
                // still carries a stanza item, and the missing schedule does not fail the whole
                // call.
                StnzRelease(&stanza);
                StnzCreate(&stanza, "", "", 0);
            }
            ObjStanzaO* item = stanza != nullptr ? ObjStanzaNew(stanza) : nullptr;
            // Without the wrapper object nobody else owns the stanza, so it has to be released
            // here.
            if (item == nullptr)
                StnzRelease(&stanza);
            // The item is added first and ok is tested after it, so an earlier failure does not
            // leave later requests without their stanza.
            ok = addWorkItem(request, item) && ok;
        }))
        return 0;
    return ok ? 1 : 0;
}

/* SchedDbAssignInstances - instance numbers and session ids for a list of requests */
int32_t SchedDbAssignInstances(ListO* requests) {
    bool ok = true;
    if (!eachRequest(requests, [&ok](SchedNewPhaseContextO* request) {
            const int32_t number = SCHED_PHASE_NUMBER(request->phase);
            ObjUniqueO* session = nullptr;
            // Three ways to a session id. Instance -1 asks for a new number and builds the id from
            // it. A given instance with a session gets a copy of that session with this phase's
            // number in it. A given instance without one gets an id built from job, instance and
            // phase number.
            if (request->instance == -1) {
                int32_t instance = SchedDbNextInstanceNumber(request->jobId);
                if (instance == 0) {
                    ok = false; /* no number was written: none is handed out */
                    return;
                }
                request->instance = instance;
                session = ObjUniqueNewSessionId(request->jobId, instance, number);
            } else if (ObjCheckType(request->sessionId, OBJ_UNIQUE_MAGIC)) {
                // Works on a copy, because the phase number is changed and the object passed in
                // may be shared with others.
                session = ObjUniqueNewInternal(ObjGetUnique(request->sessionId));
                if (session != nullptr)
                    UniqueSetSessionPhase(ObjGetUnique(session), number);
            } else {
                session = ObjUniqueNewSessionId(request->jobId, request->instance, number);
            }
            if (session == nullptr) {
                ok = false;
                return;
            }
            // The old session is released after the new one exists; the second case still reads
            // from it, and a failed request keeps what it had.
            ObjRelease(&request->sessionId);
            request->sessionId = session;
        }))
        return 0;
    return ok ? 1 : 0;
}

/* SchedDbAttachOriginalInstances - field `original` from the earlier run a request repeats */
int32_t SchedDbAttachOriginalInstances(ListO* requests) {
    bool ok = true;
    if (!eachRequest(requests, [&ok](SchedNewPhaseContextO* request) {
            // A request that repeats an earlier run carries that run in its extension list. A
            // request without one is left as it is and does not count as a failure.
            ListNodeO* node = request->extension != nullptr ? request->extension->first : nullptr;
            while (node != nullptr && !ObjCheckType(node->item, JOB_INSTANCE_MAGIC))
                node = node->next;
            if (node == nullptr)
                return;
            auto* earlier = static_cast<SchedJobInstanceO*>(node->item);
            void* original = nullptr;
            Held<SchedInstanceDataO> data;
            // The earlier run may itself have been a repeat, and its stored data then names the
            // original. If run 8 repeated run 5 and a request repeats run 8, the original found
            // here is run 5 and not run 8.
            if (SchedDbGetInstanceData(data.out(), earlier) && data.p->extension != nullptr) {
                for (ListNodeO* n = data.p->extension->first; n != nullptr; n = n->next)
                    if (ObjCheckType(n->item, SCHED_ORIGINAL_INSTANCE_MAGIC)) {
                        original = n->item;
                        ObjIncRefCount(original);
                        break;
                    }
            }
            if (original == nullptr) {
                auto* made = create<SchedOriginalInstanceO>(SCHED_ORIGINAL_INSTANCE_MAGIC, "o;o;");
                if (made == nullptr) {
                    ok = false;
                    return;
                }
                // The new object shares the earlier run with the request's list, so it takes a
                // reference of its own before the node is removed below.
                ObjIncRefCount(earlier);
                made->instance = earlier;
                original = made;
            }
            ObjRelease(&request->original);
            request->original = original;
            // Comes last because earlier is borrowed from this node. Removing it leaves the other
            // items of the extension for later steps.
            ListRemoveItem(node);
        }))
        return 0;
    return ok ? 1 : 0;
}

void SchedDbSetHistoryViewHook(SchedHistoryViewHookT hook) {
    gHistoryView = hook;
}

/* SchedDbLoadHistoryView - the history, without the start records, to the job views */
int32_t SchedDbLoadHistoryView(void) {
    // Having no view is a normal case, so it counts as success and the table is not read.
    if (gHistoryView == nullptr) {
        ModuleTrace(151, 0, TRACE_LIBVERBOSE, "No job view to load the history into");
        return 1;
    }
    auto visit = [](void* object, void*) -> int32_t {
        auto* change = static_cast<SchedChangesO*>(object);
        if (!ObjCheckType(change, SCHED_CHANGES_MAGIC))
            return 0;
        // Start records are passed over, so the view gets the records that came after. A record of
        // the wrong type or a refusal by the hook fails the load.
        if (isStarted(change))
            return 1;
        return gHistoryView(change->jobId, change->instanceId, change->phaseId, change->message, change->date,
                            change->sessionId) == 1
                   ? 1
                   : 0;
    };
    return IndxWalkTable(table(kChanges), "Id", visit, nullptr) == 1 ? 1 : 0;
}

/* SchedDbMonitorObjects - the objects held by the database and table handles */
int32_t SchedDbMonitorObjects(int32_t level, ObjCountsT* counts, int32_t flags) {
    ModuleTrace(152, 0, level, "Database Object Usage");
    // Needs a place for the counts, flags of 0 and an open database; a closed database is reported
    // as a failure.
    bool ok = counts != nullptr && flags == 0 && gDatabase != nullptr &&
              ObjMonitorObject(gDatabase, counts, 0) == 1;
    // Empty slots are passed over. After the first failure the remaining tables are no longer
    // looked at, and no counts are traced.
    for (IndxTableO* t : gTables)
        ok = ok && (t == nullptr || ObjMonitorObject(t, counts, 0) == 1);
    if (!ok || ObjTraceCounts(level, counts, nullptr) != 1) {
        ModuleTrace(153, 1, TRACE_ALWAYS, "Failed to monitor scheduler database objects!");
        return 0;
    }
    return 1;
}

} /* extern "C" */
