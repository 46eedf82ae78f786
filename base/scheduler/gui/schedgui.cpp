/*
 * NAME
 *      schedgui - the GUI's jobs and status views: building them, their rows and columns,
 *      the Next Run Time column, and their maintenance as phases change
 *
 * DESCRIPTION
 *      See schedgui.h. The views own their trees and counters; every row node holds one
 *      reference to its GUI_TREE_DATA, which holds its GUI_SCHED_ROW. A tree sent to a GUI
 *      shares these objects, so a row is changed only here, and every change moves the
 *      counter that the GUI's refresh cookie compares with.
 */
#include "scheduler/schedgui.h"

#include <string.h>
#include <strings.h>

#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "hv/tracemodule.h"
#include "plugin/plgpath.h"
#include "scheduler/schedcalc.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"

#include "schedbatch.h"
#include "schedobj.h"
#include "schedtext.h"

// Turns job records, scheduler phases and history records into two trees of display rows, one for
// status and one for jobs. SchedGuiTablesCreate has to run before rows can be added: it makes both
// roots, then adds jobs, waiting phases, active phases and history in that order, because later
// steps look up rows that earlier ones made. A change to a status row is passed on to the job's
// Next Run Time cell, where resolve picks the kind to show and updateJobRow writes it. Rows are
// found by walking a root's children, or through a temporary index during a build or a batch.
HV_TRACE_MODULE("SCHEDGUI")

namespace {

using sched::create;

// One view: the tree that is sent out and the number that tells a GUI whether it is out of date.
// Both pointers are null until buildView fills them and after release.
struct View {
    TreeO* tree = nullptr;
    ObjIntegerO* counter = nullptr;
};
View gStatus, gJobs; /* the history view is never built */
// Shared by both views and not reset when the tables are rebuilt, so a row id kept from an earlier
// build does not name a different row later.
int32_t gNextRowId = 1;

// The report ids share the live views, so a report reads the same tree and counter as the screen.
// An id not listed here gives null, which callers have to test.
View* viewOf(int32_t viewId) {
    switch (viewId) {
    case SCHED_VIEW_STATUS:
    case SCHED_VIEW_REPORT_STATUS:
        return &gStatus;
    case SCHED_VIEW_JOBS:
    case SCHED_VIEW_REPORT_JOBS:
        return &gJobs;
    default:
        return nullptr;
    }
}

void release(View& view) {
    ObjRelease(&view.tree);
    ObjRelease(&view.counter);
}

// A view without a counter is skipped, so this may be called while the tables are not built.
void changed(View& view) {
    if (view.counter != nullptr)
        view.counter->value++;
}

// A null root is how the functions below recognise a view that is not built; most of them then
// return without doing anything.
TreeNodeO* rootOf(const View& view) {
    return view.tree != nullptr ? view.tree->first : nullptr;
}

// An empty string counts as missing, just like null. The default must not be null, since a
// std::string is made from it.
std::string text(const char* value, const char* dflt) {
    return value != nullptr && *value != '\0' ? value : dflt;
}

/* locale - the catalogue text of the id, the default when it has none */
using sched::locale;

GuiSchedRowO* rowOfNode(TreeNodeO* node) {
    return node != nullptr ? SchedGuiRowOf(node->object) : nullptr;
}

// The context carries the instance, run time and schedule id behind a status row. Jobs rows are
// made without one, so this gives null for them.
SchedGuiRowContextO* contextOf(GuiSchedRowO* row) {
    return row != nullptr && ObjCheckType(row->context, SCHED_GUI_ROW_CONTEXT_MAGIC)
               ? static_cast<SchedGuiRowContextO*>(row->context)
               : nullptr;
}

// Job, instance and phase together identify a run; the flag and session id are not compared, so
// the same run matches even when its session has changed.
bool sameInstance(const SchedJobInstanceO* a, const SchedJobInstanceO* b) {
    return a != nullptr && b != nullptr && a->jobId == b->jobId && a->instance == b->instance &&
           a->phase == b->phase;
}

/* While the views are built from the history, the status rows by instance, so that each
 * record finds its row without a walk; the topmost row of an instance is the one kept. */
using InstanceKey = std::tuple<int32_t, int32_t, int32_t>;
// Points at a map that is local to SchedGuiTablesCreate, so it is set only while the history is
// read and must be null again before that function returns. Null makes statusRowOf walk the tree
// instead.
std::map<InstanceKey, TreeNodeO*>* gBuildIndex = nullptr;
// The Keep Status setting held during a build, so that it is not read from the configuration for
// each history record. A negative value means it is not held.
int32_t gBuildKeepDays = -1;

InstanceKey keyOf(const SchedJobInstanceO* i) {
    return {i->jobId, i->instance, i->phase};
}

/* statusRowOf - the first status row of the instance, or null */
TreeNodeO* statusRowOf(const SchedJobInstanceO* instance) {
    // While the index is set, it is the sole source: an instance not in it counts as having no
    // row. SchedGuiAddCompletedJob therefore has to enter each row it adds, or a second record of
    // the same run would get a second row.
    if (gBuildIndex != nullptr) {
        auto found = gBuildIndex->find(keyOf(instance));
        return found != gBuildIndex->end() ? found->second : nullptr;
    }
    TreeNodeO* root = rootOf(gStatus);
    // New rows go in as the first child, so the first match is the one added last.
    for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr; n = n->next) {
        SchedGuiRowContextO* context = contextOf(rowOfNode(n));
        if (context != nullptr && sameInstance(context->instance, instance))
            return n;
    }
    return nullptr;
}

// Gives the first extension whose type matches the magic. The cast relies on the caller passing
// the magic that belongs to T; nothing here checks that the two agree.
template <typename T> T* extensionOf(const JobRecordO* record, uint32_t magic) {
    if (record == nullptr || record->extensions == nullptr)
        return nullptr;
    for (ListNodeO* n = record->extensions->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, magic))
            return static_cast<T*>(n->item);
    return nullptr;
}

std::string ownerOf(const JobRecordO* record, const char* dflt) {
    auto* owner = extensionOf<JobOwnerO>(record, JOB_OWNER_MAGIC);
    return text(owner != nullptr ? owner->name : nullptr, dflt);
}

std::string policyOf(const JobRecordO* record, const char* dflt) {
    auto* policy = extensionOf<PolicyNameExtensionO>(record, POLICY_NAME_EXTENSION_MAGIC);
    return text(policy != nullptr ? policy->text1 : nullptr, dflt);
}

JobDescriptionO* descriptionOf(const JobRecordO* record) {
    return record != nullptr && ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC) ? record->description
                                                                                         : nullptr;
}

// Only types 1 to 4 index the table, so type 3 gives 1007005 and type 0 or 5 gives -1. Jobs rows
// use this; status rows take their node type from the job description through nodeTypeOf.
int32_t jobNodeType(int32_t type) {
    static const int32_t kTypes[] = {1007001, 1007002, 1007005, 1007006};
    return type >= 1 && type <= 4 ? kTypes[type - 1] : -1;
}

/* typeText - the job type's text; status rows and jobs rows have their own catalogue ids */
std::string typeText(int32_t type, bool statusRow) {
    static const char* kTexts[] = {"Backup", "Restore", "Report", "Condition check", "Unknown"};
    // Types 1 to 4 become indexes 0 to 3 and all else becomes 4, the Unknown text. The index is
    // also the offset of the catalogue id: a Report job, type 3, has index 2 and reads id 3180 on
    // a status row or 3185 on a jobs row, so the five texts must stay in catalogue order.
    int32_t at = type >= 1 && type <= 4 ? type - 1 : 4;
    if (at == 4)
        ModuleTrace(1, 0, TRACE_NORMAL, "Unknown job type");
    return locale(kTexts[at], (statusRow ? 3178 : 3183) + at);
}

void addValue(ListO* columns, const std::string& value) {
    ObjStringO* item = ObjStringNew(value.c_str());
    ListAddLastItem(columns, item);
    // The list keeps its own reference to the item, so the one from creation is given up here.
    ObjRelease(&item);
}

void addValue(ListO* columns, int32_t value) {
    ObjIntegerO* item = ObjIntegerNew(value);
    ListAddLastItem(columns, item);
    ObjRelease(&item);
}

/* setLastValue - the row's last column (Next Run Time or Run Status) takes the text */
void setLastValue(GuiSchedRowO* row, const char* value) {
    if (row->columns == nullptr || row->columns->last == nullptr)
        return;
    // The new text is made before the old one is released, so a failed allocation leaves the cell
    // as it was. A null value is shown as an empty cell.
    ObjStringO* item = ObjStringNew(value != nullptr ? value : "");
    if (item == nullptr)
        return;
    ObjRelease(&row->columns->last->item);
    // The reference from ObjStringNew passes to the list node, so there is no release of the new
    // item here.
    row->columns->last->item = item;
}

// Stores a number that stands in for the cell's text when the column is sorted. The column is
// counted from 1: 13 gives the keyword sortvalue_13, which is Next Run Time in the jobs view.
void setSortValue(GuiTreeDataO* data, int32_t column, int32_t value) {
    if (data->view.stanza == nullptr)
        StnzCreate(&data->view.stanza, nullptr, "SortLevel", 2);
    std::string key = "sortvalue_" + std::to_string(column);
    StnzSetKeywordFromInteger(&data->view.stanza, key.c_str(), value, 1);
}

/* A row being built: its node data, its row object and its column list. */
struct NewRow {
    GuiTreeDataO* data = create<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    GuiSchedRowO* row = create<GuiSchedRowO>(GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT);
    NewRow(int32_t nodeType, const std::string& client, int32_t jobId, int32_t kind) {
        // Leaving early keeps the column list null, so ok() reports the failure; callers must test
        // it before they touch the row or its columns.
        if (data == nullptr || row == nullptr)
            return;
        data->view.value = nodeType;
        data->view.text = StrDuplicateIntoPool(client.c_str(), MemGetDefaultPoolId());
        // The kind is kept twice, in the node data and in the row. SchedGuiSetRowStatus writes
        // both as well, so that they agree.
        data->integer = kind;
        row->rowId = gNextRowId++;
        row->jobId = jobId;
        row->rowKind = kind;
        row->columns = ListNewFromPool(0, MemGetDefaultPoolId());
    }
    // Gives up only the builder's own references. After a successful insert the tree keeps the
    // data and the data keeps the row; without an insert both go away here, so callers can return
    // at any point.
    ~NewRow() {
        ObjRelease(&row);
        ObjRelease(&data);
    }
    // A copy would release the same two references a second time when it is destroyed.
    NewRow(const NewRow&) = delete;
    NewRow& operator=(const NewRow&) = delete;
    bool ok() const { return data != nullptr && row != nullptr && row->columns != nullptr; }
    /* insert - the row as the first child of the view's root */
    bool insert(View& view) {
        TreeNodeO* root = rootOf(view);
        if (!ok() || root == nullptr)
            return false;
        // The extra reference is for the node data, which holds the row from the next line on; the
        // builder's own one is dropped by the destructor.
        ObjIncRefCount(row);
        data->object2 = row;
        // New rows go on top. The first-match searches in statusRowOf and firstJobRow therefore
        // find the newest row.
        return TreeAddItem(data, root, TREE_FIRST_CHILD) != nullptr;
    }
};

/* The column values a status row shares with scheduled and completed rows. */
struct StatusValues {
    std::string title, policy, type, client, owner, selection, options, schedule, target, advanced;
};

// Starts from the caller's defaults and replaces them with what the record gives. A null record is
// allowed: the row then shows the default client, owner, policy and type.
StatusValues statusValues(int32_t jobId, int32_t word, JobRecordO* record, const char* ownerDflt,
                          const char* policyDflt, const char* clientDflt, const char* typeDflt) {
    StatusValues v;
    v.title = SchedGetJobTitle(jobId);
    v.client = clientDflt;
    v.owner = ownerDflt;
    v.policy = policyDflt;
    v.type = typeDflt;
    if (record != nullptr) {
        if (JobDescriptionO* d = descriptionOf(record))
            v.client = text(d->client, clientDflt);
        v.type = typeText(record->type, true);
        v.owner = ownerOf(record, ownerDflt);
        v.policy = policyOf(record, policyDflt);
    }
    char *client = nullptr, *selection = nullptr, *options = nullptr, *schedule = nullptr, *target = nullptr,
         *advanced = nullptr;
    // The result is not tested, because the texts are filled in even when no phase description is
    // found. They are copied into strings, and then the pool copies are freed.
    SchedGetJobRecordColumnInfo(&client, &selection, &options, &schedule, &target, &advanced, record, word);
    v.selection = selection;
    v.options = options;
    v.schedule = schedule;
    v.target = target;
    v.advanced = advanced;
    for (char** p : {&client, &selection, &options, &schedule, &target, &advanced})
        MemFree(p);
    return v;
}

// Adds fifteen values in the order of kStatusColumns. The columns have no names in the row, so a
// value added, dropped or moved here needs the same change in that table. The status must stay
// last, because setLastValue overwrites the last cell.
void addStatusValues(ListO* columns, int32_t time, int32_t jobId, const SchedJobInstanceO* instance,
                     const StatusValues& v, const std::string& status) {
    addValue(columns, time);
    addValue(columns, v.title);
    addValue(columns, v.policy);
    addValue(columns, v.type);
    addValue(columns, jobId);
    addValue(columns, instance->instance);
    // The phase field holds more than the plain number, so the macro takes out the part meant for
    // display, while look-ups compare the whole field.
    addValue(columns, SCHED_PHASE_NUMBER(instance->phase));
    for (const std::string* s :
         {&v.client, &v.owner, &v.selection, &v.options, &v.schedule, &v.target, &v.advanced, &status})
        addValue(columns, *s);
}

// The row needs an instance of its own because the caller's may be a local variable, as in
// SchedGuiAddCompletedJob, or may belong to a phase. The session id is shared, and is kept only if
// a reference could be taken.
SchedJobInstanceO* copyInstance(const SchedJobInstanceO* from) {
    auto* copy = create<SchedJobInstanceO>(JOB_INSTANCE_MAGIC, JOB_INSTANCE_FORMAT);
    if (copy == nullptr)
        return nullptr;
    copy->jobId = from->jobId;
    copy->phase = from->phase;
    copy->instance = from->instance;
    copy->flag = from->flag;
    if (from->sessionId != nullptr && ObjIncRefCount(from->sessionId) == 1)
        copy->sessionId = from->sessionId;
    return copy;
}

SchedGuiRowContextO* newContext(const SchedJobInstanceO* instance, int32_t runTime, int32_t scheduleId) {
    auto* context = create<SchedGuiRowContextO>(SCHED_GUI_ROW_CONTEXT_MAGIC, SCHED_GUI_ROW_CONTEXT_FORMAT);
    if (context == nullptr)
        return nullptr;
    context->instance = copyInstance(instance);
    context->runTime = runTime;
    context->scheduleId = scheduleId;
    return context;
}

// The row's old session is released first, so passing null leaves the row without one.
void shareSession(GuiSchedRowO* row, void* sessionId) {
    ObjRelease(&row->sessionId);
    if (sessionId != nullptr && ObjIncRefCount(sessionId) == 1)
        row->sessionId = sessionId;
}

/* addScheduledRow - the row of a waiting phase, from its job record (or null); the details
 * for the Next Run Time of its job */
bool addScheduledRow(SchedPhaseInfoO* phase, int32_t nodeType, JobRecordO* record, int32_t* kind) {
    // The caller must have checked that the phase has an instance, as both functions that add
    // scheduled rows do.
    SchedJobInstanceO* instance = phase->instance;
    *kind = phase->onHold == 1 ? SCHED_ROW_HELD : SCHED_ROW_SCHEDULED;
    std::string status = phase->onHold == 1 ? locale("On Hold", 3174) : locale("Scheduled", 3175);
    StatusValues v =
        statusValues(instance->jobId, instance->phase, record, "UNKNOWN USER", "n/a", "UNKNOWN", "UNKNOWN");
    NewRow made(nodeType, v.client, instance->jobId, *kind);
    if (!made.ok())
        return false;
    // The context keeps the planned time and the schedule's id. The time is used later for the
    // job's Next Run Time, for deciding whether a history record is newer, and for purging.
    made.row->context = newContext(instance, phase->nextRunTime, phase->id);
    shareSession(made.row, instance->sessionId);
    addStatusValues(made.row->columns, phase->nextRunTime, instance->jobId, instance, v, status);
    return made.insert(gStatus);
}

/* resolve - a completed kind made concrete: the job's active phase, else its next waiting one */
int32_t resolve(int32_t jobId, int32_t kind, int32_t* runTime) {
    if (kind != SCHED_ROW_COMPLETED)
        return kind;
    if (SchedJobIsActive(jobId) == 1)
        return SCHED_ROW_ACTIVE;
    int32_t next = 0, held = 0;
    if (SchedGetScheduledPhaseOfJob(&next, &held, jobId) == 1) {
        if (held == 1)
            return SCHED_ROW_HELD;
        *runTime = next;
        return SCHED_ROW_SCHEDULED;
    }
    return kind;
}

/* While a batch of phases is entered, the first jobs row of each job, made on first use and
 * dropped whenever a jobs row is added or removed. */
struct JobRowIndex {
    // The nodes are held as plain pointers without references, so the map must be emptied before a
    // removed node could be looked up again. The built flag tells a map not yet filled from one
    // that found no rows.
    bool active = false, built = false;
    std::unordered_map<int32_t, TreeNodeO*> first;
};
JobRowIndex gJobRows;

// Must follow each insert into or removal from the jobs tree. A stale map could hand out a node
// that is gone, or miss a row just added.
void jobRowsChanged() {
    gJobRows.built = false;
    gJobRows.first.clear();
}

/* firstJobRow - the first jobs row of the job, or null */
TreeNodeO* firstJobRow(int32_t jobId) {
    TreeNodeO* root = rootOf(gJobs);
    if (gJobRows.active) {
        if (!gJobRows.built) {
            for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr; n = n->next)
                if (GuiSchedRowO* row = rowOfNode(n))
                    gJobRows.first.emplace(row->jobId, n);
            gJobRows.built = true;
        }
        // find is used rather than operator[], which would enter a null node for a job without a
        // row.
        auto found = gJobRows.first.find(jobId);
        return found != gJobRows.first.end() ? found->second : nullptr;
    }
    for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr; n = n->next) {
        GuiSchedRowO* row = rowOfNode(n);
        if (row != nullptr && row->jobId == jobId)
            return n;
    }
    return nullptr;
}

/* updateJobRow - the first jobs row of the job takes the Next Run Time text and sort value */
bool updateJobRow(int32_t jobId, int32_t kind, int32_t runTime) {
    if (TreeNodeO* n = firstJobRow(jobId)) {
        GuiSchedRowO* row = rowOfNode(n);
        int32_t sort = 0;
        // The text and its sort number come from one call so that they agree. The text is a pool
        // copy, and it is freed once the cell has taken its own.
        char* next = SchedGuiNextRunText(kind, runTime, &sort);
        setLastValue(row, next);
        MemFree(&next);
        setSortValue(static_cast<GuiTreeDataO*>(n->object), 13, sort);
        return true;
    }
    return false;
}

/* removeStatusRows - every status row the test picks; how many went */
template <typename Test> int32_t removeStatusRows(Test test, bool changeEach) {
    TreeNodeO* root = rootOf(gStatus);
    int32_t removed = 0;
    for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr;) {
        // Read before the test, because pruning takes the node out of the tree and its next
        // pointer can no longer be used.
        TreeNodeO* next = n->next;
        if (test(rowOfNode(n))) {
            TreePruneBranch(n);
            ++removed;
            if (changeEach)
                changed(gStatus);
        }
        n = next;
    }
    return removed;
}

/* takeMatching - the id of the row is in the list of OBJ_INTEGER: that item leaves the list */
bool takeMatching(ListO* ids, int32_t id) {
    for (ListNodeO* n = ids != nullptr ? ids->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_INTEGER_MAGIC) && static_cast<ObjIntegerO*>(n->item)->value == id) {
            ListRemoveItem(n);
            return true;
        }
    return false;
}

// How many days a finished run stays in the status view, 2 when the setting is absent.
int32_t keepStatusDays() {
    if (gBuildKeepDays >= 0)
        return gBuildKeepDays;
    int32_t days = 2;
    CfgGetInteger(&days, "scheduler.cfg", "Purge", "Keep Status", 2);
    return days;
}

struct Heading {
    const char* text;
    int32_t id;
};
// The heading texts with their catalogue ids. The enum below gives positions in this table, so
// both must keep the same order; H_CLIENT is 5 and picks the sixth entry.
const Heading kHeadings[] = {
    {"Job Title", 3129},
    {"Policy", 3130},
    {"Type", 3131},
    {"Id", 3132},
    {"Plugin", 3133},
    {"Client", 3140},
    {"Owner", 3139},
    {"Selection Set", 3141},
    {"Selection Options", 3142},
    {"Schedule Set", 3143},
    {"Target Set", 3145},
    {"Advanced Options", 3144},
    {"Next Run Time", 3138},
    {"Time", 3134},
    {"Instance", 3135},
    {"Phase", 3136},
    {"Run Status", 3137},
};
enum {
    H_TITLE,
    H_POLICY,
    H_TYPE,
    H_ID,
    H_PLUGIN,
    H_CLIENT,
    H_OWNER,
    H_SELECTION,
    H_OPTIONS,
    H_SCHEDULE,
    H_TARGET,
    H_ADVANCED,
    H_NEXT,
    H_TIME,
    H_INSTANCE,
    H_PHASE,
    H_STATUS
};

struct ColumnSpec {
    int32_t heading, width, valueType, sortType;
};
// One entry for each value that SchedGuiAddJob adds, in the same order. Next Run Time must be last
// for setLastValue, and its place as the thirteenth column is what the 13 given to setSortValue
// refers to.
const ColumnSpec kJobsColumns[] = {
    {H_TITLE, 14, 1, 1},   {H_POLICY, 10, 1, 1},   {H_TYPE, 15, 1, 1},   {H_ID, 4, 2, 2},
    {H_PLUGIN, 12, 1, 1},  {H_CLIENT, 10, 1, 1},   {H_OWNER, 15, 1, 1},  {H_SELECTION, 15, 1, 1},
    {H_OPTIONS, 17, 1, 1}, {H_SCHEDULE, 15, 1, 1}, {H_TARGET, 12, 1, 1}, {H_ADVANCED, 20, 1, 1},
    {H_NEXT, 25, 1, 8},
};
// Follows the order in which addStatusValues fills a row, from Time to Run Status.
const ColumnSpec kStatusColumns[] = {
    {H_TIME, 22, 3, 4},   {H_TITLE, 14, 1, 1},     {H_POLICY, 10, 1, 1},  {H_TYPE, 15, 1, 1},
    {H_ID, 4, 2, 2},      {H_INSTANCE, 12, 2, 2},  {H_PHASE, 10, 2, 2},   {H_CLIENT, 10, 1, 1},
    {H_OWNER, 15, 1, 1},  {H_SELECTION, 15, 1, 1}, {H_OPTIONS, 17, 1, 1}, {H_SCHEDULE, 15, 1, 1},
    {H_TARGET, 12, 1, 1}, {H_ADVANCED, 20, 1, 1},  {H_STATUS, 25, 1, 1},
};

/* buildView - the view's tree with its root and columns, its counter at 1 */
template <size_t N>
bool buildView(View& view, const ColumnSpec (&columns)[N], const std::vector<std::string>& headings) {
    ListO* list = ListNewFromPool(GUI_SCHED_COLUMN_MAGIC, MemGetDefaultPoolId());
    auto* data = create<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    bool ok = list != nullptr && data != nullptr;
    for (const ColumnSpec& c : columns) {
        auto* column = create<GuiSchedColumnO>(GUI_SCHED_COLUMN_MAGIC, GUI_SCHED_COLUMN_FORMAT);
        // After a failure the loop goes on but only releases what it made, so the single clean-up
        // below is enough.
        if (column == nullptr || !ok) {
            ok = false;
            ObjRelease(&column);
            continue;
        }
        column->width = c.width;
        column->heading = StrDuplicateIntoPool(headings[size_t(c.heading)].c_str(), MemGetDefaultPoolId());
        column->valueType = c.valueType;
        column->sortType = c.sortType;
        ListAddLastItem(list, column);
        ObjRelease(&column);
    }
    if (ok) {
        data->server = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
        // The root's data carries the column list where a row's data carries its row.
        // SchedGuiRowOf tells the two apart by the magic, so the root is not taken for a row.
        data->object2 = list;
        // The list now belongs to the data; clearing the pointer keeps the release below from
        // dropping that reference.
        list = nullptr;
        view.tree = TreeNewFromPool(MemGetDefaultPoolId());
        ok = view.tree != nullptr && TreeAddRootItem(data, view.tree) != nullptr;
        view.counter = ObjIntegerNew(1);
    }
    ObjRelease(&list);
    ObjRelease(&data);
    // A tree without its root must not stay behind, since other functions take any tree in the
    // view as usable.
    if (!ok)
        release(view);
    return ok && view.counter != nullptr;
}

/* runStatus - what an active entry's row says: its run-status text, else Pending or Running */
std::string runStatus(SchedPhaseInfoO* phase) {
    char* textSet = nullptr;
    std::string out;
    // The job's own text is preferred. Without one, a phase that already has a job manager is
    // Running and one still waiting for its manager is Pending.
    if (SchedGetJobRunStatusText(&textSet, phase->instance) == 1 && textSet != nullptr)
        out = textSet;
    else
        out = phase->jobManager != nullptr ? locale("Running", 3321) : locale("Pending", 3322);
    MemFree(&textSet);
    return out;
}

int32_t nodeTypeOf(const JobRecordO* record) {
    JobDescriptionO* d = descriptionOf(record);
    return d != nullptr ? d->kind : -1;
}

} // namespace

extern "C" {

// Both magics are checked before the cast, so column lists and other objects give null.
GuiSchedRowO* SchedGuiRowOf(void* treeData) {
    auto* data = static_cast<GuiTreeDataO*>(treeData);
    if (!ObjCheckType(data, GUI_TREE_DATA_MAGIC) || !ObjCheckType(data->object2, GUI_SCHED_ROW_MAGIC))
        return nullptr;
    return static_cast<GuiSchedRowO*>(data->object2);
}

// Returns the view's own pointer and adds no reference. SchedGuiTablesRelease drops the view's
// reference, so a caller that keeps the tree for longer needs one of its own.
TreeO* SchedGuiViewTree(int32_t viewId) {
    View* view = viewOf(viewId);
    return view != nullptr ? view->tree : nullptr;
}

ObjIntegerO* SchedGuiViewCounter(int32_t viewId) {
    View* view = viewOf(viewId);
    return view != nullptr ? view->counter : nullptr;
}

// Reads the list from the root's data, where buildView put it; null when the view is not built or
// the id is unknown.
ListO* SchedGuiViewColumnList(int32_t viewId) {
    View* view = viewOf(viewId);
    TreeNodeO* root = view != nullptr ? rootOf(*view) : nullptr;
    auto* data = root != nullptr ? static_cast<GuiTreeDataO*>(root->object) : nullptr;
    return ObjCheckType(data, GUI_TREE_DATA_MAGIC) && ObjCheckType(data->object2, LIST_MAGIC)
               ? static_cast<ListO*>(data->object2)
               : nullptr;
}

// Leaves both views empty; the rows come only with SchedGuiTablesCreate.
int32_t SchedGuiInitialize(void) {
    SchedGuiTablesRelease();
    return 1;
}

void SchedGuiTablesRelease(void) {
    release(gStatus);
    release(gJobs);
    // The index points into the jobs tree just released, so it has to go as well.
    jobRowsChanged();
}

// Builds both views anew from the job list, the phases and the history. It returns 0 only when a
// view itself cannot be made; a job or phase that gets no row does not stop the build.
int32_t SchedGuiTablesCreate(void) {
    SchedGuiTablesRelease();
    std::vector<std::string> headings;
    for (const Heading& h : kHeadings)
        headings.push_back(locale(h.text, h.id));
    if (!buildView(gJobs, kJobsColumns, headings) || !buildView(gStatus, kStatusColumns, headings)) {
        SchedGuiTablesRelease();
        return 0;
    }
    ListO* ids = nullptr;
    SchedGetJobIds(&ids);
    // Jobs come first because a phase only updates an existing jobs row and does not make one.
    // Added later, the jobs would still show Never.
    for (ListNodeO* n = ids != nullptr ? ids->first : nullptr; n != nullptr; n = n->next) {
        JobRecordO* record = SchedFindJobInList(static_cast<ObjIntegerO*>(n->item)->value);
        if (record != nullptr)
            SchedGuiAddJob(record, nullptr, nullptr, nullptr);
    }
    ObjRelease(&ids);
    auto scheduled = [](SchedPhaseInfoO* p) {
        SchedGuiAddScheduledJob(p, nodeTypeOf(SchedFindJobInList(p->instance->jobId)));
    };
    // The phases are read by position until the first null, so the lists must not change during
    // the loop.
    for (int32_t n = 0; SchedScheduledPhaseAt(n) != nullptr; ++n)
        scheduled(SchedScheduledPhaseAt(n));
    for (int32_t n = 0; SchedActivePhaseAt(n) != nullptr; ++n) {
        SchedPhaseInfoO* p = SchedActivePhaseAt(n);
        // An active phase first gets an ordinary scheduled row, because SchedGuiStatusChange can
        // only alter a row it finds. The second call then makes it active and passes that on to
        // the job's row.
        scheduled(p);
        SchedGuiStatusChange(p->instance, runStatus(p).c_str(), SCHED_ROW_ACTIVE);
    }
    ListO* history = nullptr;
    // History records with this message are skipped below, so that the start of a run does not
    // make a completed row or replace a status.
    std::string started = locale("Job Started", 3122);
    std::map<InstanceKey, TreeNodeO*> index;
    // Made after the phase rows are in place, so that a history record of a waiting or active run
    // finds that run's row. emplace keeps the topmost row of an instance.
    for (TreeNodeO* n = rootOf(gStatus)->firstChild; n != nullptr; n = n->next)
        if (SchedGuiRowContextO* context = contextOf(rowOfNode(n)))
            index.emplace(keyOf(context->instance), n);
    // Cleared before the call, because keepStatusDays returns a held value when there is one and
    // would not read the setting.
    gBuildKeepDays = -1;
    gBuildKeepDays = keepStatusDays();
    gBuildIndex = &index;
    if (SchedDbGetHistory(&history) == 1)
        for (ListNodeO* n = history->first; n != nullptr; n = n->next) {
            auto* c = static_cast<SchedChangesO*>(n->item);
            if (ObjCheckType(c, SCHED_CHANGES_MAGIC) && started != text(c->message, ""))
                SchedGuiAddCompletedJob(c->jobId, c->instanceId, c->phaseId, c->message, c->date,
                                        c->sessionId);
        }
    // The map ends with this function, so later look-ups have to go back to walking the tree.
    gBuildIndex = nullptr;
    gBuildKeepDays = -1;
    ObjRelease(&history);
    ModuleTrace(2, 0, TRACE_NORMAL, "TRUE = SchedGuiTablesCreate()");
    return 1;
}

// Fills each non-null output with a pool copy that the caller frees, also when it returns 0.
// Without a description all six read UNKNOWN. With a description but no phase, client and advanced
// options are still real. The result is 1 only when a phase description was found.
int32_t SchedGetJobRecordColumnInfo(char** client, char** selectionSet, char** selectionOptions,
                                    char** scheduleSet, char** targetSet, char** advancedOptions,
                                    JobRecordO* record, int32_t phase) {
    std::string unknown = locale("UNKNOWN", 3162), none = locale("n/a", 3163);
    std::string values[6] = {unknown, unknown, unknown, unknown, unknown, unknown};
    enum { CLIENT, SELECTION, OPTIONS, SCHEDULE, TARGET, ADVANCED };
    bool found = false;
    JobDescriptionO* d = descriptionOf(record);
    if (d == nullptr) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Failed to get job record for job manager column info");
    } else {
        values[CLIENT] = text(d->client, unknown.c_str());
        values[ADVANCED] = text(d->optionsSet, none.c_str());
        int32_t wanted = SCHED_PHASE_NUMBER(phase), at = wanted;
        PhaseDescriptionO* p = nullptr;
        // Looks for the wanted phase and then for lower ones, since a run can have more phases
        // than the job describes. For phase 3 of a job with two descriptions, 3 fails and 2 is
        // found.
        for (; at >= 1 && p == nullptr; --at) {
            void* item = nullptr;
            if (d->phases != nullptr && ListGetNthItem(&item, d->phases, at) == 1 &&
                ObjCheckType(item, PHASE_DESCRIPTION_MAGIC))
                p = static_cast<PhaseDescriptionO*>(item);
            ObjRelease(&item); /* the description keeps it */
            if (p == nullptr && at > 1)
                ModuleTrace(4, 0, TRACE_NORMAL,
                            "failed to get phase description for job %ld phase %ld, trying phase %ld",
                            long(record->jobId), long(at), long(at - 1));
        }
        // The loop lowers the number once more after a hit, so this restores it: with phase 2
        // found, at leaves the loop as 1 and becomes 2 again.
        ++at;
        if (p == nullptr) {
            ModuleTrace(5, 0, TRACE_NORMAL, "Nooo Failed to get Phase description for column values");
        } else {
            found = true;
            values[SELECTION] = text(p->selectionSet, none.c_str());
            values[SCHEDULE] = text(p->scheduleSet, none.c_str());
            values[TARGET] = text(p->targetSet, none.c_str());
            void* options = nullptr;
            values[OPTIONS] = none;
            if (p->plugins != nullptr && ObjCheckType(p->plugins->cookie, LIST_MAGIC) &&
                ListGetExtensionItem(&options, static_cast<ListO*>(p->plugins->cookie),
                                     SELECTION_OPTIONS_SET_MAGIC) == 1 &&
                options != nullptr)
                values[OPTIONS] = text(static_cast<SelectionOptionsSetO*>(options)->name, none.c_str());
            ObjRelease(&options);
            // A lower phase was used in place of the wanted one, which may mean that the run is a
            // duplicate phase. If the advanced options set says duplicates are made, its own
            // schedule and target sets replace those of the phase found; selection set and options
            // stay.
            if (at < wanted && d->optionsSet != nullptr) {
                JobGuiSetRecordO* set = nullptr;
                if (SchedDbGetSet(&set, d->optionsSet, "BackupAdOptsSets") == 1 && set != nullptr &&
                    ObjCheckType(set->object, ADVOPTIONS_MAGIC) &&
                    static_cast<AdvOptionsO*>(set->object)->duplicate == 1) {
                    auto* a = static_cast<AdvOptionsO*>(set->object);
                    ModuleTrace(6, 0, TRACE_NORMAL,
                                "Duplicate phase, updating schedule and target set columns");
                    values[SCHEDULE] = text(a->dupScheduleSet, none.c_str());
                    values[TARGET] = text(a->dupTargetSet, none.c_str());
                }
                ObjRelease(&set);
            }
        }
    }
    char** outs[6] = {client, selectionSet, selectionOptions, scheduleSet, targetSet, advancedOptions};
    for (int k = 0; k < 6; ++k)
        if (outs[k] != nullptr)
            *outs[k] = StrDuplicateIntoPool(values[k].c_str(), MemGetDefaultPoolId());
    return found ? 1 : 0;
}

int32_t SchedGuiAddJob(JobRecordO* record, void*, const char* owner, const char* policy) {
    if (rootOf(gJobs) == nullptr || !ObjCheckType(record, JOB_RECORD_MAGIC))
        return 0;
    // A caller's text is used as given, even when empty; only null falls back to the record's
    // extension and then to the default.
    std::string ownerText = owner != nullptr ? owner : ownerOf(record, locale("UNKNOWN USER", 3319).c_str());
    std::string policyText = policy != nullptr ? policy : policyOf(record, locale("n/a", 3320).c_str());
    char *client = nullptr, *selection = nullptr, *options = nullptr, *schedule = nullptr, *target = nullptr,
         *advanced = nullptr;
    // Phase 1 stands for the whole job in these columns.
    SchedGetJobRecordColumnInfo(&client, &selection, &options, &schedule, &target, &advanced, record, 1);
    NewRow made(jobNodeType(record->type), client, record->jobId, SCHED_ROW_JOB);
    bool ok = made.ok();
    if (ok) {
        ListO* c = made.row->columns;
        addValue(c, text(record->title, ""));
        addValue(c, policyText);
        addValue(c, typeText(record->type, false));
        addValue(c, record->jobId);
        addValue(c, std::string(SchedGetJobPluginName(record->jobId)));
        for (const char* v : std::initializer_list<const char*>{client, ownerText.c_str(), selection, options,
                                                                schedule, target, advanced})
            addValue(c, std::string(v));
        // A placeholder until a phase of the job is added. Its sort number, set next, is the 1
        // that SchedGuiNextRunText gives for Never.
        addValue(c, locale("Never", 3188));
        setSortValue(made.data, 13, 1);
        ok = made.insert(gJobs);
        jobRowsChanged();
    }
    for (char** p : {&client, &selection, &options, &schedule, &target, &advanced})
        MemFree(p);
    if (!ok)
        return 0;
    ModuleTrace(7, 0, TRACE_NORMAL, "Added an item to the global GUI jobs tree");
    changed(gJobs);
    return 1;
}

// Adds one waiting phase and updates its job's Next Run Time. The jobs row is touched only after
// the status row is in; on failure neither counter moves.
int32_t SchedGuiAddScheduledJob(SchedPhaseInfoO* phase, int32_t nodeType) {
    if (rootOf(gStatus) == nullptr || !ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC) ||
        phase->instance == nullptr)
        return 0;
    ModuleTrace(8, 0, TRACE_NORMAL, "BEGIN SchedGuiAddScheduledJob");
    /* The job list holds the records of the database; a phase of a job no longer in it
     * still gets its row, with the default texts. */
    JobRecordO* record = SchedFindJobInList(phase->instance->jobId);
    // A record from the list is borrowed, while the database call gives one that must be released.
    // Taking a reference here lets the single release below serve both cases.
    if (record != nullptr)
        ObjIncRefCount(record);
    else
        SchedDbGetJob(&record, phase->instance->jobId);
    int32_t kind = 0;
    bool ok = addScheduledRow(phase, nodeType, record, &kind);
    ObjRelease(&record);
    if (ok) {
        SchedGuiUpdateJobNextRun(phase->instance->jobId, kind, phase->nextRunTime);
        changed(gStatus);
    }
    ModuleTrace(9, 0, TRACE_NORMAL, "END SchedGuiAddScheduledJob");
    return ok ? 1 : 0;
}

// The batch form of SchedGuiAddScheduledJob. It collects the jobs rows to update and moves each
// counter at most once, so that a GUI does not see a change for each phase. A phase that gets no
// row is skipped and the rest go on.
int32_t SchedGuiAddScheduledJobs(ListO* phases) {
    if (rootOf(gStatus) == nullptr || !ObjCheckType(phases, LIST_MAGIC))
        return 0;
    ListO* details = ListNewFromPool(SCHED_GUI_JOB_SCREEN_STATUS_DETAILS_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* n = phases->first; n != nullptr; n = n->next) {
        auto* phase = static_cast<SchedPhaseInfoO*>(n->item);
        if (!ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC) || phase->instance == nullptr)
            continue;
        /* The job list holds the records the database pass read. */
        JobRecordO* record = SchedFindJobInList(phase->instance->jobId);
        int32_t kind = 0;
        if (!addScheduledRow(phase, nodeTypeOf(record), record, &kind))
            continue;
        auto* d = create<SchedGuiJobScreenStatusDetailsO>(SCHED_GUI_JOB_SCREEN_STATUS_DETAILS_MAGIC,
                                                          SCHED_GUI_JOB_SCREEN_STATUS_DETAILS_FORMAT);
        if (d != nullptr) {
            d->jobId = phase->instance->jobId;
            d->rowKind = kind;
            d->runTime = phase->nextRunTime;
            ListAddLastItem(details, d);
            ObjRelease(&d);
        }
    }
    // The details are worked through in list order, so when a job has several phases in the batch,
    // its row ends up with the last one.
    SchedGuiUpdateJobsNextRun(details);
    ObjRelease(&details);
    changed(gStatus);
    return 1;
}

// Records a finished run: it updates the status text of a run that already has a row, or adds a
// completed row. It returns 0 for runs too old to keep and for jobs found neither in the list nor
// in the database.
int32_t SchedGuiAddCompletedJob(int32_t jobId, int32_t instance, int32_t phase, const char* status,
                                int32_t time, void* sessionId) {
    if (rootOf(gStatus) == nullptr)
        return 0;
    ModuleTrace(10, 0, TRACE_VERBOSE, "SchedGuiAddCompletedJob(%ld,%ld,%ld,%s)", long(jobId), long(instance),
                long(phase), status != nullptr ? status : "(null)");
    int64_t now = SchedServerTime();
    // Counted in 64 bits, since 86400 seconds times a large number of days does not fit in 32.
    // With a server time of 1000000 and 2 days kept, the limit is 827200: a time of 827200 is
    // refused and 827201 is kept.
    if (int64_t(time) <= now - int64_t(keepStatusDays()) * 86400)
        return 0;
    // A local instance used for the look-up and copied into the row's context later. The
    // initialiser takes the phase before the instance, the reverse of this function's parameters.
    SchedJobInstanceO key{jobId, phase, instance, sessionId, 0};
    if (TreeNodeO* node = statusRowOf(&key)) {
        GuiSchedRowO* row = rowOfNode(node);
        // A record older than the row's own time leaves the status alone, so that the order in
        // which records arrive does not bring back an old text.
        if (contextOf(row)->runTime <= time)
            setLastValue(row, status);
        return 1;
    }
    /* The job list holds the records of the database. */
    JobRecordO* record = SchedFindJobInList(jobId);
    if (record != nullptr)
        ObjIncRefCount(record);
    else if (SchedDbGetJob(&record, jobId) != 1 || record == nullptr) {
        ObjRelease(&record);
        return 0;
    }
    StatusValues v = statusValues(jobId, phase, record, "UNKNOWN USER", "n/a", "UNKNOWN", "UNKNOWN");
    NewRow made(nodeTypeOf(record), v.client, jobId, SCHED_ROW_COMPLETED);
    // The values were copied into strings and the node type is read, so the record is no longer
    // needed.
    ObjRelease(&record);
    if (!made.ok())
        return 0;
    // A completed row has no schedule behind it, so -1 takes the place of the schedule id.
    made.row->context = newContext(&key, time, -1);
    shareSession(made.row, sessionId);
    addStatusValues(made.row->columns, time, jobId, &key, v, text(status, ""));
    if (!made.insert(gStatus))
        return 0;
    // insert put the row on top, so the root's first child is the new node. A later history record
    // of the same run will find it here.
    if (gBuildIndex != nullptr)
        (*gBuildIndex)[keyOf(&key)] = rootOf(gStatus)->firstChild;
    // Passing the completed kind makes resolve look for what the job does next, so the cell can
    // show an active run or the next time instead of Never.
    SchedGuiUpdateJobNextRun(jobId, SCHED_ROW_COMPLETED, time);
    changed(gStatus);
    return 1;
}

// Gives the Next Run Time text as a pool copy that the caller frees, and its sort number when
// asked for. Unknown is 0, Never 1, Stopped 2, In Progress 3 and On Hold 4.
char* SchedGuiNextRunText(int32_t kind, int32_t runTime, int32_t* sortValue) {
    std::string out;
    int32_t sort = 0;
    switch (kind) {
    case SCHED_ROW_SCHEDULED: {
        char when[24] = "";
        TimeToBreakdownString(when, int32_t(sizeof when), runTime);
        out = when;
        // The 5 keeps real times above the fixed numbers 0 to 4: a run time of 0 sorts as 5, just
        // after On Hold, and later times follow in order.
        sort = runTime + 5;
        break;
    }
    case SCHED_ROW_ACTIVE:
        out = locale("In Progress", 6209), sort = 3;
        break;
    case SCHED_ROW_COMPLETED:
        out = locale("Never", 6208), sort = 1;
        break;
    case SCHED_ROW_HELD:
        out = locale("On Hold", 6210), sort = 4;
        break;
    case SCHED_ROW_STOPPED:
        out = locale("Stopped", 6211), sort = 2;
        break;
    case SCHED_ROW_JOB:
        ModuleTrace(11, 0, TRACE_NORMAL, "found job not in a status group when updating job screen");
        out = locale("Unknown", 6212);
        break;
    default:
        ModuleTrace(12, 0, TRACE_NORMAL, "found job not in unrecognised group when updating job screen");
        out = locale("Unknown", 6213);
    }
    if (sortValue != nullptr)
        *sortValue = sort;
    return StrDuplicateIntoPool(out.c_str(), MemGetDefaultPoolId());
}

// The counter moves only when the job has a row, so an update for an unlisted job does not look
// like a change to the GUI.
void SchedGuiUpdateJobNextRun(int32_t jobId, int32_t kind, int32_t runTime) {
    if (rootOf(gJobs) == nullptr)
        return;
    kind = resolve(jobId, kind, &runTime);
    if (updateJobRow(jobId, kind, runTime))
        changed(gJobs);
}

void SchedGuiUpdateJobsNextRun(ListO* details) {
    if (rootOf(gJobs) == nullptr || !ObjCheckType(details, LIST_MAGIC))
        return;
    bool any = false;
    for (ListNodeO* n = details->first; n != nullptr; n = n->next) {
        auto* d = static_cast<SchedGuiJobScreenStatusDetailsO*>(n->item);
        if (!ObjCheckType(d, SCHED_GUI_JOB_SCREEN_STATUS_DETAILS_MAGIC))
            continue;
        // A local copy, because resolve may replace the time and the caller's details should stay
        // as they are.
        int32_t runTime = d->runTime;
        int32_t kind = resolve(d->jobId, d->rowKind, &runTime);
        // The call stands before the || on purpose: the other way round, the first success would
        // keep all later rows from being updated.
        any = updateJobRow(d->jobId, kind, runTime) || any;
    }
    if (any)
        changed(gJobs);
}

void SchedGuiMonitorObjects(int32_t level, void* counts, void*) {
    if (counts == nullptr) {
        ModuleTrace(13, 0, TRACE_NORMAL, "Failed to monitor scheduler GUI list objects - no usafe space");
        return;
    }
    if (gStatus.tree != nullptr)
        ModuleTrace(14, 0, level, "GUI Status List Object Usage");
    if (gJobs.tree != nullptr)
        ModuleTrace(15, 0, level, "GUI Jobs List Object Usage");
}

/* ---- status view maintenance ---- */

int32_t SchedGuiSetRowStatus(TreeNodeO* node, SchedJobInstanceO* instance, const char* status, int32_t kind) {
    GuiSchedRowO* row = rowOfNode(node);
    if (row == nullptr)
        return 0;
    setLastValue(row, status);
    row->rowKind = kind;
    static_cast<GuiTreeDataO*>(node->object)->integer = kind;
    if (instance != nullptr)
        shareSession(row, instance->sessionId);
    return 1;
}

int32_t SchedGuiStatusChange(SchedJobInstanceO* instance, const char* status, int32_t kind) {
    if (rootOf(gStatus) == nullptr || !ObjCheckType(instance, JOB_INSTANCE_MAGIC))
        return 0;
    ModuleTrace(20, 0, TRACE_NORMAL, "Status change: to '%s' for job %ld", status != nullptr ? status : "",
                long(instance->jobId));
    TreeNodeO* node = statusRowOf(instance);
    if (node == nullptr) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Unable to locate job in GUI's tree");
        return 0;
    }
    SchedGuiSetRowStatus(node, instance, status, kind);
    // The time comes from the row's context, since the caller gives none. It matters only when the
    // kind is shown as a time.
    SchedGuiUpdateJobNextRun(instance->jobId, kind, contextOf(rowOfNode(node))->runTime);
    changed(gStatus);
    return 1;
}

// The batch form of SchedGuiStatusChange. It uses up the caller's list: each item that finds its
// row is removed, so the walk can stop when the list is empty, and what is left at the end had no
// row.
int32_t SchedGuiStatusChangeList(ListO* items) {
    if (rootOf(gStatus) == nullptr || !ObjCheckType(items, LIST_MAGIC))
        return 0;
    ModuleTrace(22, 0, TRACE_NORMAL, "Status change for %ld jobs", long(items->count));
    ListO* details = ListNewFromPool(SCHED_GUI_JOB_SCREEN_STATUS_DETAILS_MAGIC, MemGetDefaultPoolId());
    TreeNodeO* root = rootOf(gStatus);
    for (TreeNodeO* n = root->firstChild; n != nullptr && items->first != nullptr; n = n->next) {
        SchedGuiRowContextO* context = contextOf(rowOfNode(n));
        if (context == nullptr)
            continue;
        for (ListNodeO* i = items->first; i != nullptr; i = i->next) {
            auto* item = static_cast<SchedGuiStatusDetailsO*>(i->item);
            if (!ObjCheckType(item, SCHED_GUI_STATUS_DETAILS_MAGIC) ||
                !sameInstance(item->instance, context->instance))
                continue;
            SchedGuiSetRowStatus(n, item->instance, item->text, item->rowKind);
            // Filled before the item is removed from the list, because the kind is read from the
            // item, which may not outlive the removal.
            auto* d = create<SchedGuiJobScreenStatusDetailsO>(SCHED_GUI_JOB_SCREEN_STATUS_DETAILS_MAGIC,
                                                              SCHED_GUI_JOB_SCREEN_STATUS_DETAILS_FORMAT);
            if (d != nullptr) {
                d->jobId = context->instance->jobId;
                d->rowKind = item->rowKind;
                d->runTime = context->runTime;
                ListAddLastItem(details, d);
                ObjRelease(&d);
            }
            ListRemoveItem(i);
            // The list node was just removed, so the inner loop cannot go on from it; one item per
            // row is enough.
            break;
        }
    }
    if (items->count > 0)
        ModuleTrace(23, 0, TRACE_NORMAL, "Unable to locate %ld jobs in GUI's tree", long(items->count));
    SchedGuiUpdateJobsNextRun(details);
    ObjRelease(&details);
    changed(gStatus);
    return 1;
}

int32_t SchedGuiFailStoppedJobs(MsgMessageO* message, void*) {
    ModuleTrace(24, 0, TRACE_NORMAL, "FAIL STOPPED JOBS:");
    auto* body = message != nullptr ? static_cast<SchedFailStoppedJobsO*>(message->body) : nullptr;
    if (!ObjCheckType(body, SCHED_FAIL_STOPPED_JOBS_MAGIC)) {
        ModuleTrace(25, 0, TRACE_NORMAL, "Malformed FAIL_STOPPED_JOBS message");
        return 0;
    }
    /* Job managers of this machine say which of their stopped runs cannot be resumed. */
    if (SchedFromLocalProcess(message) != 1) {
        ModuleTrace(26, 0, TRACE_NORMAL, "FAIL_STOPPED_JOBS not from a local process - ignored");
        return 0;
    }
    // Only rows marked stopped are examined, and both plugin and client must match the message.
    // The cheap tests come first, so the database is read only for rows that pass them.
    TreeNodeO* root = rootOf(gStatus);
    for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr; n = n->next) {
        GuiSchedRowO* row = rowOfNode(n);
        if (row == nullptr)
            continue;
        if (row->rowKind != SCHED_ROW_STOPPED) {
            ModuleTrace(27, 0, TRACE_VERBOSE, "Row not stopped (JobId = '%ld')", long(row->jobId));
            continue;
        }
        if (strcmp(SchedGetJobPluginName(row->jobId), text(body->plugin, "").c_str()) != 0)
            continue;
        JobRecordO* record = nullptr;
        bool match = SchedDbGetJob(&record, row->jobId) == 1 && descriptionOf(record) != nullptr &&
                     text(descriptionOf(record)->client, "") == text(body->client, "\x01");
        ObjRelease(&record);
        if (!match)
            continue;
        // As a completed row it can be purged by age like other finished runs, and a repeat of the
        // message passes it by.
        row->rowKind = SCHED_ROW_COMPLETED;
        setLastValue(row, "Incomplete");
        changed(gStatus);
    }
    return 1;
}

// Takes out all jobs rows of the job, while its status rows stay. The index is dropped with each
// removal because it may point at the node.
void SchedGuiRemoveJobRows(int32_t jobId) {
    TreeNodeO* root = rootOf(gJobs);
    for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr;) {
        TreeNodeO* next = n->next;
        GuiSchedRowO* row = rowOfNode(n);
        if (row != nullptr && row->jobId == jobId) {
            TreePruneBranch(n);
            jobRowsChanged();
            changed(gJobs);
        }
        n = next;
    }
}

void SchedGuiRemoveJobRowsList(ListO* ids) {
    TreeNodeO* root = rootOf(gJobs);
    bool any = false;
    for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr && ids != nullptr;) {
        TreeNodeO* next = n->next;
        GuiSchedRowO* row = rowOfNode(n);
        // The id leaves the list with its first match, so an id listed once removes one row,
        // unlike SchedGuiRemoveJobRows, which removes all rows of its job.
        if (row != nullptr && takeMatching(ids, row->jobId)) {
            TreePruneBranch(n);
            jobRowsChanged();
            any = true;
        }
        n = next;
    }
    if (any || root != nullptr)
        changed(gJobs);
}

void SchedGuiRemoveHeldJob(SchedPhaseInfoO* phase) {
    if (!ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC) || phase->instance == nullptr)
        return;
    int32_t jobId = phase->instance->jobId;
    // The phase only supplies the job id: held rows of all the job's phases go, so a job with two
    // held phases loses both rows.
    removeStatusRows(
        [jobId](GuiSchedRowO* row) {
            return row != nullptr && row->jobId == jobId && row->rowKind == SCHED_ROW_HELD;
        },
        true);
}

// Searches the status view only. Ids are handed out once, so at most one row goes.
void SchedGuiRemoveRowById(int32_t rowId) {
    removeStatusRows([rowId](GuiSchedRowO* row) { return row != nullptr && row->rowId == rowId; }, true);
}

void SchedGuiRemoveScheduledPhase(SchedJobInstanceO* instance) {
    if (rootOf(gStatus) == nullptr || !ObjCheckType(instance, JOB_INSTANCE_MAGIC))
        return;
    TreeNodeO* node = statusRowOf(instance);
    if (node == nullptr) {
        ModuleTrace(28, 0, TRACE_NORMAL, "Unable to locate job in GUI's tree");
        return;
    }
    // Takes the topmost row of the instance, whatever its kind. The job's Next Run Time is not
    // changed here.
    TreePruneBranch(node);
    changed(gStatus);
}

void SchedGuiRemoveRows(ListO* ids) {
    if (rootOf(gStatus) == nullptr)
        return;
    // Each id is taken out of the caller's list as its row goes; ids still there afterwards had no
    // row. The counter moves once at the end for the whole list.
    removeStatusRows([ids](GuiSchedRowO* row) { return row != nullptr && takeMatching(ids, row->rowId); },
                     false);
    changed(gStatus);
}

// Removes finished runs older than the given number of days. With a server time of 1000000 and 2
// days, the limit is 827200: a row with time 827199 goes and one with 827200 stays.
int32_t SchedPurgeStatus(int32_t days) {
    int64_t now = SchedServerTime(), cutOff = now - int64_t(days) * 86400;
    ModuleTrace(30, 0, TRACE_NORMAL, "SchedPurgeStatus Now %ld, then %ld", long(now), long(cutOff));
    removeStatusRows(
        [cutOff](GuiSchedRowO* row) {
            SchedGuiRowContextO* context = contextOf(row);
            // Rows without a context have no time to judge by and are kept.
            if (context == nullptr || context->runTime >= cutOff)
                return false;
            /* What is still to run or running stays, however old its time. */
            if (row->rowKind != SCHED_ROW_COMPLETED && row->rowKind != SCHED_ROW_STOPPED) {
                ModuleTrace(31, 0, TRACE_NORMAL, "NOT Purging Job %ld (Ran %ld) - Still active",
                            long(row->jobId), long(context->runTime));
                return false;
            }
            ModuleTrace(32, 0, TRACE_NORMAL, "Purge Job %ld from status - Ran %ld", long(row->jobId),
                        long(context->runTime));
            return true;
        },
        true);
    ModuleTrace(33, 0, TRACE_NORMAL, "Finished Purge status screen");
    return 1;
}

void SchedGuiPurgeHistory(int32_t) {
    /* The history view has no rows. */
}

// Counts by the row's kind rather than its text, which can be any run-status text the job
// supplies.
int32_t SchedGuiCountActiveRows(void) {
    int32_t count = 0;
    TreeNodeO* root = rootOf(gStatus);
    for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr; n = n->next) {
        GuiSchedRowO* row = rowOfNode(n);
        if (row != nullptr && row->rowKind == SCHED_ROW_ACTIVE)
            ++count;
    }
    return count;
}

// The policy change count fills the upper 16 bits and the status counter the lower 16. With 3
// policy changes and a counter of 65541, the lower half is 5 and the cookie is 196613.
uint32_t SchedGuiGetRefreshCookie(void) {
    uint32_t policy = uint32_t(SchedPolicyGetChangeCount()) << 16;
    // The mask keeps a counter above 65535 from running into the policy half; the lower half
    // starts again from 0 after 65535.
    return gStatus.counter != nullptr ? policy | (uint32_t(gStatus.counter->value) & 0xffffu) : policy;
}

} // extern "C"

namespace sched {

// Starts a batch in which firstJobRow uses the index. Nothing is read yet: the map is filled at
// the first look-up and again after a jobs row is added or removed. It must be paired with
// jobRowIndexEnd.
void jobRowIndexBegin() {
    jobRowsChanged();
    gJobRows.active = true;
}

void jobRowIndexEnd() {
    // Turned off before the map is emptied; from here on, look-ups walk the tree again and no node
    // pointers are kept between batches.
    gJobRows.active = false;
    jobRowsChanged();
}

} // namespace sched
