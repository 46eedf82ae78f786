/*
 * NAME
 *      repphistory - historic reports of the browse session: listings of the job history
 *      and the output of its reports again
 *
 * DESCRIPTION
 *      Nothing survives between requests: each listing scans jobhistory.bin afresh and
 *      each output makes a new output directory. The scan holds the history's shared lock
 *      while it reads, and sees only the records that were there when it began.
 *
 *      A node made here holds its own reference to its plug-in data; the reply tree holds
 *      one to each node's data, so the tree can be released as soon as it is sent.
 */
#include "repphistory.h"

#include <strings.h>

#include <string>

#include "core/locale.h"
#include "core/map.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "reppbrowse.h"
#include "reppoptscr.h"
#include "reppshared.h"
#include "reports/repfields.h"
#include "reports/repoutwrap.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/repproduced.h"
#include "reports/reputil.h"

HV_TRACE_MODULE("REPPHIST")

namespace {

template <typename T> T* newBody(uint32_t magic, const char* format) {
    T* body = nullptr;
    return ObjCreate(&body, T, magic, format, MemGetDefaultPoolId()) == 1 ? body : nullptr;
}

const char* truth(int32_t flag) {
    return flag ? "TRUE" : "FALSE";
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

char* poolCopy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* reply0 - a traced failure of an action: code 0 and no tree */
void reply0(MsgMessageO* message, const char* why) {
    if (why != nullptr)
        ModuleTrace(1, 0, TRACE_ALWAYS, "%s", why);
    RepPSendTreeUpdate(message, 0, nullptr);
}

/* reportsDir - the reports directory, or an empty text */
std::string reportsDir() {
    hv::PoolString dir;
    if (RepGetReportsDir(dir.out()) != 1 || dir.p == nullptr)
        return std::string();
    return dir.p;
}

/* addNode - the node as the last child of the parent, or as a root item after last (the
 * tree's last root item when there is none yet) */
TreeNodeO* addNode(GuiTreeDataO* data, TreeNodeO* parent, TreeO* tree, TreeNodeO** last) {
    TreeNodeO* node = nullptr;
    if (data == nullptr)
        return nullptr;
    if (parent != nullptr)
        node = TreeAddItem(data, parent, TREE_LAST_CHILD);
    else if (last != nullptr && *last != nullptr)
        node = TreeAddItem(data, *last, TREE_AFTER);
    else if (tree != nullptr && tree->last != nullptr)
        node = TreeAddItem(data, tree->last, TREE_AFTER);
    else if (tree != nullptr)
        node = TreeAddRootItem(data, tree);
    ObjRelease(&data);
    if (node != nullptr && last != nullptr)
        *last = node;
    return node;
}

/* openedRoot - a new tree whose opened root is the acted-on node */
TreeO* openedRoot(GuiTreeDataO* acted, TreeNodeO** root) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    *root = tree != nullptr ? TreeAddRootItem(acted, tree) : nullptr;
    if (*root == nullptr) {
        ObjRelease(&tree);
        return nullptr;
    }
    TreeNodeOpen(*root);
    return tree;
}

ReppHistoricReportJobInfoO* recordOf(void* object) {
    auto* record = static_cast<ReppHistoricReportJobInfoO*>(object);
    return ObjCheckType(record, REPP_HISTORIC_REPORT_JOB_INFO_MAGIC) ? record : nullptr;
}

/* The scan context of the instance listings: a TREE (root items) or a TREENODE (children). */
struct InstancesContext {
    void* attach;
    TreeNodeO* last;
};

/* listInstances - a scan of the history into instance nodes below the object given */
int32_t listInstances(void* attach, const char* title, int32_t start, int32_t end) {
    InstancesContext context{attach, nullptr};
    return RepPScanJobHistory(title, start, end, RepPListProdJobInstancesCB, &context);
}

int32_t compareTitles(const void* object, const void* arrayObject) {
    return strcasecmp(orEmpty(ObjGetString(object)), orEmpty(ObjGetString(arrayObject)));
}
int32_t compareTitleKey(const void* key, const void* arrayObject) {
    return strcasecmp(static_cast<const char*>(key), orEmpty(ObjGetString(arrayObject)));
}

int32_t compareDays(const void* entry, const void* arrayEntry) {
    const int32_t a = *static_cast<const int32_t*>(entry), b = *static_cast<const int32_t*>(arrayEntry);
    return a < b ? -1 : a > b ? 1 : 0;
}

/* historicComponent - one REPP_HISTORIC_COMPONENT of a stored report, or null */
ReppHistoricComponentO* historicComponent(RepControlO* control, void* info, const char* name) {
    hv::ScopedObject<RepOutputTypeInfoO> type;
    if (RepOutputTypeInfoFromID(type.out(), RepParamsGetOutputType(control->params)) != 1 ||
        type.p == nullptr)
        return nullptr;
    ReppHistoricComponentO* out =
        newBody<ReppHistoricComponentO>(REPP_HISTORIC_COMPONENT_MAGIC, REPP_HISTORIC_COMPONENT_FORMAT);
    if (out == nullptr)
        return nullptr;
    hv::ScopedObject<ListO> options;
    RepParamsGetOutputOptions(control->params, options.out());
    RepPMakeOutputOptionsScreens(&out->screens, options.p, type.p);
    ObjIncRefCount(control);
    out->control = control;
    ObjIncRefCount(info);
    out->info = info;
    out->name = poolCopy(name);
    return out;
}

/* reconstructed - the stored report's control (a new reference), or null */
RepControlO* reconstructed(const char* name) {
    hv::ScopedObject<RepProducedReportO> stored;
    if (RepReConstructProducedReport(stored.out(), name, 0) != 1 || stored.p == nullptr ||
        stored.p->control == nullptr)
        return nullptr;
    return std::exchange(stored.p->control, nullptr);
}

/* reportToOutput - a REP_REPORT_TO_OUTPUT of the control (a reference of its own) and name */
RepReportToOutputO* reportToOutput(RepControlO* control, const char* name) {
    auto* out = newBody<RepReportToOutputO>(REP_REPORT_TO_OUTPUT_MAGIC, REP_REPORT_TO_OUTPUT_FORMAT);
    if (out == nullptr)
        return nullptr;
    ObjIncRefCount(control);
    out->control = control;
    out->name = poolCopy(name);
    return out;
}

bool viewOrModify(MsgMessageO* message) {
    hv::PoolString refusal;
    return RepPCheckViewOrModifyPrivilege(refusal.out(), message) == 1;
}

void send(MsgMessageO* message, int32_t type, void* reply, const char* what) {
    if (MsgSendReply(message, type, reply) != 1)
        ModuleTrace(2, 0, TRACE_ALWAYS, "Failed to send %s reply msg", what);
}

char* locale(const char* text, int32_t id) {
    return LocaleGetString(text, id);
}

/* The scan context of an output of a historic job. */
struct FindJobContext {
    int32_t jobId, instance, phase;
    ReppHistoricReportJobInfoO* found; /* a reference of its own */
};

} // namespace

extern "C" {

/* RepPNewHistoryNode - a GUI node of the type, name and plug-in data */
GuiTreeDataO* RepPNewHistoryNode(int32_t type, const char* name, void* data) {
    GuiTreeDataO* node = nullptr;
    if (ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()) != 1)
        return nullptr;
    node->view.value = type;
    node->view.text = poolCopy(name != nullptr ? name : "");
    node->server = poolCopy(SysLocalMachineName());
    if (data != nullptr && ObjIncRefCount(data))
        node->object2 = data;
    return node;
}

/* RepPListProdJobInstancesCB - one instance node per record, where the context says */
int32_t RepPListProdJobInstancesCB(ReppHistoricReportJobInfoO* record, void* context) {
    auto* where = static_cast<InstancesContext*>(context);
    char when[100];
    if (TimeToNiceDateString(when, sizeof when, TimeT(record->time)) != 1) {
        ModuleTrace(10, 0, TRACE_NORMAL,
                    "Warning - Miss out job instance cannot convert time %ld to date string",
                    long(record->time));
        return 1;
    }
    const std::string name = std::string(orEmpty(record->title)) + " (" + when + ")";
    if (ObjCheckType(where->attach, TREENODE_MAGIC)) {
        addNode(RepPNewHistoryNode(REPP_NODE_HISTORIC_JOB_INSTANCE, name.c_str(), record),
                static_cast<TreeNodeO*>(where->attach), nullptr, nullptr);
    } else if (ObjCheckType(where->attach, TREE_MAGIC)) {
        addNode(RepPNewHistoryNode(REPP_NODE_HISTORIC_JOB_INSTANCE, name.c_str(), record), nullptr,
                static_cast<TreeO*>(where->attach), &where->last);
    } else {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Unsupported attach object in RepPListProdJobInstancesCB");
    }
    return 1;
}

/* RepPFindJobInfoCB - keeps the last record of the job, instance and phase sought */
int32_t RepPFindJobInfoCB(ReppHistoricReportJobInfoO* record, void* context) {
    auto* find = static_cast<FindJobContext*>(context);
    if (record->jobId == find->jobId && record->instance == find->instance && record->phase == find->phase) {
        ObjRelease(&find->found);
        ObjIncRefCount(record);
        find->found = record;
    }
    return 1;
}

/* RepPAddTitleToMapCB - the record's title, unless one equal ignoring case is there */
int32_t RepPAddTitleToMapCB(ReppHistoricReportJobInfoO* record, void* context) {
    auto* map = static_cast<ObjMapO*>(context);
    const char* title = orEmpty(record->title);
    void* there = nullptr;
    if (ObjMapFind(&there, map, title) == 1 && there != nullptr) {
        ObjRelease(&there);
        return 1;
    }
    hv::ScopedObject<ObjStringO> entry(ObjStringNew(title));
    if (entry.p == nullptr || ObjMapInsert(map, entry.p) != 1)
        ModuleTrace(12, 0, TRACE_NORMAL, "Failed to add entry to titles map for '%s'", title);
    return 1;
}

/* RepPAddDateToMapCB - the start of the record's day, once */
int32_t RepPAddDateToMapCB(ReppHistoricReportJobInfoO* record, void* context) {
    auto* map = static_cast<MapO*>(context);
    TimeBreakdownT breakdown{};
    TimeT day = 0;
    if (TimeToBreakdownStruct(&breakdown, TimeT(record->time)) != 1 ||
        TimeFromDate(&day, &breakdown.date) != 1)
        return 1;
    ModuleTrace(13, 0, TRACE_VERBOSE, "Search for date %ld in map", long(day));
    void* there = nullptr;
    if (MapFindEntry(&there, map, &day) == 1 && there != nullptr)
        return 1;
    ModuleTrace(14, 0, TRACE_VERBOSE, "Adding entry for new date %ld", long(day));
    const int32_t entry = day;
    MapInsertEntry(map, &entry);
    return 1;
}

/* RepPAddTitleNodeCB - a title node as the tree's last root item */
int32_t RepPAddTitleNodeCB(void* title, void* tree) {
    TreeNodeO* last = nullptr;
    addNode(RepPNewHistoryNode(REPP_NODE_HISTORIC_JOB_TITLE, ObjGetString(title), nullptr), nullptr,
            static_cast<TreeO*>(tree), &last);
    return 1;
}

/* RepPAddDateNodeCB - a date node as the tree's last root item */
int32_t RepPAddDateNodeCB(void* day, void* tree) {
    const int32_t start = *static_cast<const int32_t*>(day);
    char name[100];
    if (TimeToLongDateStringInternal(name, sizeof name, TimeT(start), 0, 0) != 1) {
        ModuleTrace(15, 0, TRACE_NORMAL, "Failed to convert date %ld to string", long(start));
        return 1;
    }
    hv::ScopedObject<ObjIntegerO> value(ObjIntegerNew(start));
    TreeNodeO* last = nullptr;
    addNode(RepPNewHistoryNode(REPP_NODE_HISTORIC_JOB_DATE, name, value.p), nullptr,
            static_cast<TreeO*>(tree), &last);
    return 1;
}

/* RepPListJobTitles - action 42: one node per title, ignoring case, descending */
void RepPListJobTitles(MsgMessageO* message) {
    if (RepPActionOf(message) == nullptr)
        return reply0(
            message,
            "Bad/NULL object attached to list prod job titles action. Sending NO_ACTION tree reply.");
    hv::ScopedObject<ObjMapO> titles;
    if (ObjMapCreate(titles.out(), OBJ_STRING_MAGIC, 500, compareTitles, compareTitleKey, nullptr) != 1)
        return reply0(message, "Cannot create titles map");
    if (RepPScanJobHistory(nullptr, 0, 0, RepPAddTitleToMapCB, titles.p) != 1)
        return reply0(message, "Failed to scan job history entries");
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p == nullptr)
        return reply0(message, nullptr);
    /* each node goes after the last one, so the backward walk gives descending order */
    ObjMapWalkBackwards(titles.p, RepPAddTitleNodeCB, tree.p);
    ModuleTrace(20, 0, TRACE_NORMAL, "Succesfully found historic job titles");
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPListJobInstancesOfTitle - action 40: the title node with its instances */
void RepPListJobInstancesOfTitle(MsgMessageO* message) {
    ReppDoActionO* action = RepPActionOf(message);
    if (action == nullptr || action->node == nullptr)
        return reply0(message, "Bad/NULL object attached to list prod job instances of title action. Sending "
                               "NO_ACTION tree reply.");
    TreeNodeO* root = nullptr;
    hv::ScopedObject<TreeO> tree(openedRoot(action->node, &root));
    if (tree.p == nullptr)
        return reply0(message, nullptr);
    if (listInstances(root, orEmpty(action->node->view.text), 0, 0) != 1)
        return reply0(message, "Failed to scan job history entries");
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPListJobDates - action 41: one node per day on which a job finished, oldest first */
void RepPListJobDates(MsgMessageO* message) {
    if (RepPActionOf(message) == nullptr)
        return reply0(
            message, "Bad/NULL object attached to list prod job dates action. Sending NO_ACTION tree reply.");
    hv::ScopedObject<MapO> days;
    if (MapCreate(days.out(), 4, 500, compareDays, compareDays, nullptr) != 1)
        return reply0(message, "Cannot create dates map");
    if (RepPScanJobHistory(nullptr, 0, 0, RepPAddDateToMapCB, days.p) != 1)
        return reply0(message, "Failed to scan job history entries");
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p == nullptr)
        return reply0(message, nullptr);
    MapWalk(days.p, RepPAddDateNodeCB, tree.p);
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPListJobInstancesOfDate - action 39: the date node with that day's instances */
void RepPListJobInstancesOfDate(MsgMessageO* message) {
    ReppDoActionO* action = RepPActionOf(message);
    if (action == nullptr || action->node == nullptr)
        return reply0(message, "Bad/NULL object attached to list prod job instances of date action. Sending "
                               "NO_ACTION tree reply.");
    auto* start = static_cast<ObjIntegerO*>(action->node->object2);
    if (!ObjCheckType(start, OBJ_INTEGER_MAGIC))
        return reply0(message, "Bad plugin info object on historic job date node");
    TimeBreakdownT breakdown{};
    if (TimeToBreakdownStruct(&breakdown, TimeT(start->value)) != 1)
        return reply0(message, "Faile to breakdown start date");
    breakdown.timeOfDay = TimeOfDayT{23, 59, 59};
    TimeT end = 0;
    if (TimeFromBreakdown(&end, &breakdown) != 1)
        return reply0(message, "Failed to convert end date breakdown to TimeT");
    TreeNodeO* root = nullptr;
    hv::ScopedObject<TreeO> tree(openedRoot(action->node, &root));
    if (tree.p == nullptr)
        return reply0(message, nullptr);
    if (listInstances(root, nullptr, start->value, end) != 1)
        return reply0(message, "Failed to scan job history entries");
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPListAllJobInstances - action 38: every instance as a root item, in file order */
void RepPListAllJobInstances(MsgMessageO* message) {
    if (RepPActionOf(message) == nullptr)
        return reply0(
            message,
            "Bad/NULL object attached to list all prod job instances action. Sending NO_ACTION tree reply.");
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p == nullptr)
        return reply0(message, nullptr);
    if (listInstances(tree.p, nullptr, 0, 0) != 1)
        return reply0(message, "Failed to scan job history entries");
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPListJobComponents - action 43: the instance node with a node per produced report */
void RepPListJobComponents(MsgMessageO* message) {
    ReppDoActionO* action = RepPActionOf(message);
    ReppHistoricReportJobInfoO* record =
        action != nullptr && action->node != nullptr ? recordOf(action->node->object2) : nullptr;
    if (record == nullptr)
        return reply0(message, "Bad plugin info object of reporting job node");
    const std::string dir = reportsDir();
    if (dir.empty())
        return reply0(message, "Cannot get reports directory");
    TreeNodeO* root = nullptr;
    hv::ScopedObject<TreeO> tree(openedRoot(action->node, &root));
    if (tree.p == nullptr)
        return reply0(message, nullptr);
    for (ListNodeO* n = ObjCheckType(record->components, LIST_MAGIC) ? record->components->first : nullptr;
         n != nullptr; n = n->next) {
        auto* component = static_cast<ReppHistoricComponentInfoO*>(n->item);
        const char* name = component != nullptr ? component->name : nullptr;
        if (RepPAddProducedReportNode(name, dir.c_str(), root, tree.p, nullptr) != 1)
            ModuleTrace(21, 0, TRACE_NORMAL, "Failed to add component instance node '%s' below job",
                        orEmpty(name));
    }
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPAddProducedReportNode - one produced report node, below the parent or after last */
int32_t RepPAddProducedReportNode(const char* name, const char* reportsDir, TreeNodeO* parent, TreeO* tree,
                                  TreeNodeO** last) {
    hv::ScopedObject<ReppProducedReportInfoO> info;
    if (RepPGetProducedReportInfo(info.out(), name, reportsDir) != 1 || info.p == nullptr) {
        ModuleTrace(30, 0, TRACE_NORMAL, "Failed to decode filename of produced report '%s'", orEmpty(name));
        return 0;
    }
    return RepPAddProducedReportNodeOfInfo(name, info.p, parent, tree, last);
}

/* RepPAddProducedReportNodeOfInfo - the same node from the name's information, decoded already */
int32_t RepPAddProducedReportNodeOfInfo(const char* name, ReppProducedReportInfoO* decoded, TreeNodeO* parent,
                                        TreeO* tree, TreeNodeO** last) {
    if (!ObjCheckType(decoded, REPP_PRODUCED_REPORT_INFO_MAGIC) || ObjIncRefCount(decoded) != 1)
        return 0;
    hv::ScopedObject<ReppProducedReportInfoO> info;
    info.p = decoded;
    char when[100];
    if (TimeToNiceDateString(when, sizeof when, TimeT(info.p->decoded->storedTime)) != 1) {
        ModuleTrace(31, 0, TRACE_NORMAL, "Cannot convert produced time to string for produced report '%s'",
                    name);
        return 0;
    }
    hv::ScopedObject<ReppProdRepGuiTreeContextO> context(newBody<ReppProdRepGuiTreeContextO>(
        REPP_PROD_REP_GUI_TREE_CONTEXT_MAGIC, REPP_PROD_REP_GUI_TREE_CONTEXT_FORMAT));
    if (context.p == nullptr)
        return 0;
    context.p->name = poolCopy(name);
    ObjIncRefCount(info.p);
    context.p->info = info.p;
    const std::string label = std::string(orEmpty(info.p->niceName)) + " (" + when + ")";
    TreeNodeO* local = nullptr;
    return addNode(RepPNewHistoryNode(REPP_NODE_PRODUCED_REPORT, label.c_str(), context.p), parent, tree,
                   last != nullptr ? last : &local) != nullptr
               ? 1
               : 0;
}

/* RepPBuildHistoricComponents - the historic components of the produced reports named */
int32_t RepPBuildHistoricComponents(ListO** out, ListO* infos) {
    const std::string dir = reportsDir();
    if (dir.empty())
        return 0;
    hv::ScopedObject<ListO> list(ListNewFromPool(REPP_HISTORIC_COMPONENT_MAGIC, MemGetDefaultPoolId()));
    if (list.p == nullptr)
        return 0;
    for (ListNodeO* n = ObjCheckType(infos, LIST_MAGIC) ? infos->first : nullptr; n != nullptr; n = n->next) {
        auto* entry = static_cast<ReppHistoricComponentInfoO*>(n->item);
        const char* name = entry != nullptr ? entry->name : nullptr;
        hv::ScopedObject<RepControlO> control(reconstructed(name));
        if (control.p == nullptr) {
            ModuleTrace(40, 0, TRACE_NORMAL, "Failed to reconstruct produced report '%s'", orEmpty(name));
            continue;
        }
        hv::ScopedObject<ReppProducedReportInfoO> info;
        if (RepPGetProducedReportInfo(info.out(), name, dir.c_str()) != 1) {
            ModuleTrace(41, 0, TRACE_NORMAL, "Failed to get produced report info from file name");
            continue;
        }
        ReppHistoricComponentO* component = historicComponent(control.p, info.p, name);
        if (component == nullptr) {
            ModuleTrace(42, 0, TRACE_NORMAL,
                        "Failed to get output type info for produced report, Skip report.");
            continue;
        }
        if (ListPushLastItem(list.p, &component) != 1)
            ObjRelease(&component);
    }
    *out = list.take();
    return 1;
}

/* RepPComponentsToReports - the reports to output and their titles, with the user's options */
int32_t RepPComponentsToReports(ListO** reports, ListO** titles, ListO* components) {
    hv::ScopedObject<ListO> out(ListNewFromPool(REP_REPORT_TO_OUTPUT_MAGIC, MemGetDefaultPoolId()));
    hv::ScopedObject<ListO> names(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
    if (out.p == nullptr || names.p == nullptr)
        return 0;
    for (ListNodeO* n = ObjCheckType(components, LIST_MAGIC) ? components->first : nullptr; n != nullptr;
         n = n->next) {
        auto* component = static_cast<ReppHistoricComponentO*>(n->item);
        auto* control = ObjCheckType(component, REPP_HISTORIC_COMPONENT_MAGIC)
                            ? static_cast<RepControlO*>(component->control)
                            : nullptr;
        if (!ObjCheckType(control, REP_CONTROL_MAGIC) || control->params == nullptr)
            return 0;
        const int32_t typeId = RepParamsGetOutputType(control->params);
        hv::ScopedObject<RepOutputTypeInfoO> type;
        if (RepOutputTypeInfoFromID(type.out(), typeId) != 1 || type.p == nullptr) {
            ModuleTrace(50, 0, TRACE_NORMAL, "Failed to get output type info");
            return 0;
        }
        hv::ScopedObject<ListO> values, defaults;
        if (RepPParamsFromOutputOptionsScreens(values.out(), component->screens, typeId) != 1) {
            ModuleTrace(51, 0, TRACE_NORMAL, "Failed to convert option screens to params");
            return 0;
        }
        if (RepCreateDefaultParamInstances(defaults.out(), type.p->options) != 1 ||
            RepParamsSetOutputOptions(control->params, defaults.p, 0) != 1 ||
            RepParamsSetOutputOptions(control->params, values.p, 1) != 1)
            return 0;
        RepReportToOutputO* report = reportToOutput(control, component->name);
        auto* info = static_cast<ReppProducedReportInfoO*>(component->info);
        ObjStringO* title =
            ObjStringNew(ObjCheckType(info, REPP_PRODUCED_REPORT_INFO_MAGIC) ? orEmpty(info->niceName) : "");
        if (report == nullptr || title == nullptr || ListPushLastItem(out.p, &report) != 1 ||
            ListPushLastItem(names.p, &title) != 1) {
            ObjRelease(&report);
            ObjRelease(&title);
            return 0;
        }
    }
    *reports = out.take();
    *titles = names.take();
    return 1;
}

/* RepPOutputReportsToMachine - the reports between the overall header and footer, to a machine */
int32_t RepPOutputReportsToMachine(char** directory, int32_t* html, ListO* reports, ListO* titles,
                                   const char* header, const char* footer, const char* title,
                                   const char* machine, int32_t conditionCheck) {
    const std::string dir = reportsDir();
    if (dir.empty())
        return 0;
    const int32_t needHtml = RepReportsToOutputNeedHTML(reports) == 1 ? 1 : 0;
    hv::ScopedObject<ListO> jobFields(ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId()));
    hv::ScopedObject<ListO> reportFields(ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId()));
    if (jobFields.p == nullptr || reportFields.p == nullptr ||
        RepLoadTableFields("reppextrajob", jobFields.p, 0) != 1 ||
        RepLoadTableFields("reppextrareport", reportFields.p, 0) != 1) {
        ModuleTrace(60, 0, TRACE_NORMAL, "Cannot load avail head/foot fields");
        return 0;
    }
    /* an OBJ_STRING is laid out as a head/foot context: its text is the title */
    hv::ScopedObject<ListO> contexts(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
    if (contexts.p == nullptr)
        return 0;
    ListNodeO* given = ObjCheckType(titles, LIST_MAGIC) ? titles->first : nullptr;
    for (ListNodeO* n = ObjCheckType(reports, LIST_MAGIC) ? reports->first : nullptr; n != nullptr;
         n = n->next, given = given != nullptr ? given->next : nullptr) {
        std::string name;
        if (given != nullptr) {
            name = orEmpty(ObjGetString(given->item));
        } else {
            auto* report = static_cast<RepReportToOutputO*>(n->item);
            hv::ScopedObject<ReppProducedReportInfoO> info;
            if (RepPGetProducedReportInfo(info.out(), report->name, dir.c_str()) == 1 && info.p != nullptr)
                name = orEmpty(info.p->niceName);
            else
                ModuleTrace(61, 0, TRACE_NORMAL,
                            "Failed to interpret produced report filename. Use default values in "
                            "header/footer context");
        }
        ObjStringO* context = ObjStringNew(name.c_str());
        if (context == nullptr || ListPushLastItem(contexts.p, &context) != 1) {
            ObjRelease(&context);
            return 0;
        }
    }
    ReppHeadFootContextT job{title != nullptr ? title : "", nullptr};
    hv::PoolString headerDir, footerDir;
    RepPHeadFootPath(headerDir.out(), header, dir.c_str(), 0, needHtml);
    RepPHeadFootPath(footerDir.out(), footer, dir.c_str(), 1, needHtml);
    hv::PoolString name;
    if (RepOutputReportsToMachine(name.out(), reports, machine, headerDir.p, footerDir.p, conditionCheck,
                                  RepPFillTitleField, jobFields.p, &job, RepPFillTitleField, reportFields.p,
                                  contexts.p) != 1 ||
        name.p == nullptr) {
        ModuleTrace(62, 0, TRACE_NORMAL, "Failed to output report to machine");
        return 0;
    }
    ModuleTrace(63, 0, TRACE_NORMAL, "Successfully output report to machine '%s'", orEmpty(machine));
    *directory = name.take();
    *html = needHtml;
    return 1;
}

/* RepPGetReportsFromJob - REPP_GET_REPORTS_FROM_JOB: the historic components of a job */
int32_t RepPGetReportsFromJob(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppObjectReplyO> reply(newBody<ReppObjectReplyO>(
        REPP_GET_REPORTS_FROM_JOB_REPLY_MAGIC, REPP_GET_REPORTS_FROM_JOB_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = static_cast<ReppObjectRequestO*>(message->body);
    ReppHistoricReportJobInfoO* record =
        ObjCheckType(request, REPP_GET_REPORTS_FROM_JOB_REQUEST_MAGIC) ? recordOf(request->object) : nullptr;
    if (!viewOrModify(message)) {
        ModuleTrace(70, 0, TRACE_ALWAYS, "Privilege check failed for reports from job request");
    } else if (record == nullptr) {
        ModuleTrace(71, 0, TRACE_ALWAYS,
                    "Munged plugin info object in request for produced reports from job");
    } else {
        ListO* list = nullptr;
        if (RepPBuildHistoricComponents(&list, record->components) == 1) {
            reply.p->object = list;
            reply.p->success = 1;
        } else {
            ModuleTrace(72, 0, TRACE_ALWAYS, "Failed to build list of historic components");
        }
    }
    ModuleTrace(73, 0, TRACE_NORMAL, "Sending reply to request for reports from job. Success = '%s'",
                truth(reply.p->success));
    send(message, REPP_GET_REPORTS_FROM_JOB_REPLY_MSG, reply.p, "reports from job");
    return 0;
}

/* RepPGetHistoricJobInfo - REPP_GET_HISTORIC_JOB_INFO: a job's header, footer, title, reports */
int32_t RepPGetHistoricJobInfo(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppGetHistoricJobInfoReplyO> reply(newBody<ReppGetHistoricJobInfoReplyO>(
        REPP_GET_HISTORIC_JOB_INFO_REPLY_MAGIC, REPP_GET_HISTORIC_JOB_INFO_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = static_cast<ReppObjectRequestO*>(message->body);
    ReppHistoricReportJobInfoO* record =
        ObjCheckType(request, REPP_GET_HISTORIC_JOB_INFO_REQUEST_MAGIC) ? recordOf(request->object) : nullptr;
    if (!viewOrModify(message)) {
        ModuleTrace(80, 0, TRACE_ALWAYS, "Privilege check failed for historic job info request");
    } else if (record == nullptr) {
        ModuleTrace(81, 0, TRACE_ALWAYS, "Bad plugin info object on request for historic job info");
    } else if (RepPBuildHistoricComponents(&reply.p->components, record->components) != 1) {
        ModuleTrace(82, 0, TRACE_ALWAYS, "Failed to get list of historic components");
    } else {
        reply.p->header = poolCopy(record->header);
        reply.p->footer = poolCopy(record->footer);
        reply.p->title = poolCopy(record->title);
        reply.p->conditionCheck = record->conditionCheck ? 1 : 0;
        reply.p->success = 1;
    }
    send(message, REPP_GET_HISTORIC_JOB_INFO_REPLY_MSG, reply.p, "historic job info");
    return 0;
}

/* RepPGetProducedReport - REPP_GET_PRODUCED_REPORT: the stored report of a produced report node */
int32_t RepPGetProducedReport(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppObjectReplyO> reply(newBody<ReppObjectReplyO>(
        REPP_GET_PRODUCED_REPORT_REPLY_MAGIC, REPP_GET_PRODUCED_REPORT_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = static_cast<ReppObjectRequestO*>(message->body);
    auto* context = ObjCheckType(request, REPP_GET_PRODUCED_REPORT_REQUEST_MAGIC)
                        ? static_cast<ReppProdRepGuiTreeContextO*>(request->object)
                        : nullptr;
    if (!ObjCheckType(context, REPP_PROD_REP_GUI_TREE_CONTEXT_MAGIC))
        context = nullptr;
    if (!viewOrModify(message)) {
        ModuleTrace(90, 0, TRACE_ALWAYS, "Privilege check failed for get produced report request");
    } else if (context == nullptr) {
        ModuleTrace(91, 0, TRACE_ALWAYS,
                    "Invalid/NULL plugin info object attached to get produced report request");
    } else {
        hv::ScopedObject<RepControlO> control(reconstructed(context->name));
        if (control.p == nullptr) {
            ModuleTrace(92, 0, TRACE_ALWAYS, "Failed to get produced report");
        } else if ((reply.p->object = historicComponent(control.p, context->info, context->name)) ==
                   nullptr) {
            ModuleTrace(93, 0, TRACE_ALWAYS, "Failed to get info on report output type");
        } else {
            reply.p->success = 1;
            ModuleTrace(94, 0, TRACE_NORMAL, "Successfully got produced report '%s'", orEmpty(context->name));
        }
    }
    send(message, REPP_GET_PRODUCED_REPORT_REPLY_MSG, reply.p, "get produced report");
    return 0;
}

/* RepPOutputReports - REPP_OUTPUT_REPORTS: chosen reports, with the user's options, to a machine */
int32_t RepPOutputReports(MsgMessageO* message, void*) {
    ModuleTrace(100, 0, TRACE_NORMAL, "Recieved output report msg");
    hv::ScopedObject<ReppOutputReportsReplyO> reply(
        newBody<ReppOutputReportsReplyO>(REPP_OUTPUT_REPORTS_REPLY_MAGIC, REPP_OUTPUT_REPORTS_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = static_cast<ReppOutputReportsRequestO*>(message->body);
    if (!ObjCheckType(request, REPP_OUTPUT_REPORTS_REQUEST_MAGIC))
        request = nullptr;
    hv::ScopedObject<ListO> reports, titles;
    if (RepPCheckPrivilege(&reply.p->error, message, "VIEW_RUN_REPORTS") != 1) {
        ModuleTrace(101, 0, TRACE_ALWAYS, "Privilege check failed for output reports request");
    } else if (request == nullptr) {
        reply.p->error = locale("Bad request object", 2945);
    } else {
        reply.p->requestId = request->requestId;
        ModuleTrace(102, 0, TRACE_NORMAL, "There are %ld components in this output request",
                    long(ObjCheckType(request->components, LIST_MAGIC) ? request->components->count : 0));
        if (RepPComponentsToReports(reports.out(), titles.out(), request->components) != 1) {
            reply.p->error = locale("Failed to convert produced reports option values", 2944);
        } else if (RepPOutputReportsToMachine(&reply.p->directory, &reply.p->html, reports.p, titles.p,
                                              request->header, request->footer, request->title,
                                              request->machine, request->conditionCheck) != 1) {
            reply.p->error = locale("Failed when outputing the report", 2943);
        } else {
            reply.p->success = 1;
        }
    }
    send(message, REPP_OUTPUT_REPORTS_REPLY_MSG, reply.p, "output report");
    return 0;
}

/* RepPOutputHistoricJob - REPP_OUTPUT_HISTORIC_JOB: a past job's reports to a machine */
int32_t RepPOutputHistoricJob(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppOutputHistoricJobReplyO> reply(newBody<ReppOutputHistoricJobReplyO>(
        REPP_OUTPUT_HISTORIC_JOB_REPLY_MAGIC, REPP_OUTPUT_HISTORIC_JOB_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = static_cast<ReppOutputHistoricJobRequestO*>(message->body);
    if (!ObjCheckType(request, REPP_OUTPUT_HISTORIC_JOB_REQUEST_MAGIC))
        request = nullptr;
    FindJobContext find{0, 0, 0, nullptr};
    if (RepPCheckPrivilege(&reply.p->error, message, "VIEW_RUN_REPORTS") != 1) {
        ModuleTrace(110, 0, TRACE_ALWAYS, "Privilege check failed for output historic job request");
    } else if (request == nullptr) {
        reply.p->error = locale("Bad request object", 2942);
    } else {
        ModuleTrace(111, 0, TRACE_NORMAL, "Asked to output historic job %ld instance %ld phase %ld to '%s'",
                    long(request->jobId), long(request->instance), long(request->phase),
                    orEmpty(request->machine));
        find = FindJobContext{request->jobId, request->instance, request->phase, nullptr};
        hv::ScopedObject<ListO> reports(ListNewFromPool(REP_REPORT_TO_OUTPUT_MAGIC, MemGetDefaultPoolId()));
        if (RepPScanJobHistory(nullptr, 0, 0, RepPFindJobInfoCB, &find) != 1 || find.found == nullptr) {
            reply.p->error = locale("Failed to find information on report job", 2941);
        } else {
            bool rebuilt = reports.p != nullptr;
            for (ListNodeO* n = ObjCheckType(find.found->components, LIST_MAGIC)
                                    ? find.found->components->first
                                    : nullptr;
                 n != nullptr && rebuilt; n = n->next) {
                auto* entry = static_cast<ReppHistoricComponentInfoO*>(n->item);
                const char* name = entry != nullptr ? entry->name : nullptr;
                hv::ScopedObject<RepControlO> control(reconstructed(name));
                RepReportToOutputO* report = control.p != nullptr ? reportToOutput(control.p, name) : nullptr;
                if (report == nullptr || ListPushLastItem(reports.p, &report) != 1) {
                    ObjRelease(&report);
                    ModuleTrace(112, 0, TRACE_NORMAL,
                                "Failed to reconstruct control object for produced report '%s'",
                                orEmpty(name));
                    reply.p->error = locale("Failed to reconstruct report control object", 2939);
                    rebuilt = false;
                }
            }
            if (!rebuilt) {
            } else if (RepPOutputReportsToMachine(&reply.p->directory, &reply.p->html, reports.p, nullptr,
                                                  find.found->header, find.found->footer, find.found->title,
                                                  request->machine, find.found->conditionCheck) != 1) {
                reply.p->error = locale("Failed to output report to target machine", 2940);
            } else {
                reply.p->success = 1;
                ModuleTrace(113, 0, TRACE_NORMAL, "Have output report to machine OK");
            }
        }
    }
    ObjRelease(&find.found);
    ModuleTrace(114, 0, TRACE_NORMAL, "Sending output historic job reply. Success = '%s'",
                truth(reply.p->success));
    send(message, REPP_OUTPUT_HISTORIC_JOB_REPLY_MSG, reply.p, "output historic job");
    return 0;
}

} // extern "C"
