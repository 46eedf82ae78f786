/*
 * NAME
 *      reppproduced - produced reports browsing: days, templates and stored reports
 *
 * DESCRIPTION
 *      Browse sessions, report jobs that store reports, their purge and report deletion
 *      run in different processes and share only the disk. A report is stored under its
 *      day's exclusive lock, so a day's control directory read under the shared lock never
 *      shows one half-written. The scans' contexts are private to this process.
 */
#include "reppproduced.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "core/dirscan.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgrepp.h"
#include "plugin/plgpath.h"
#include "reppbrowse.h"
#include "reppfiltree.h"
#include "repphistory.h"
#include "reppshared.h"
#include "reports/repouttypes.h"
#include "reports/reputil.h"

// Answers the GUI's requests to browse stored reports by scanning the day directories on disk and
// sending back a tree of nodes. Each listing handler checks the action it was given, fills a
// context struct on its own stack and hands it through DirScanDirect to the callbacks, which add
// tree nodes or collect names in a map. Listings that cross days nest two scans: the outer
// callback takes the day directories one by one, and scanControl reads that day's control files
// under the day's shared lock. A handler ends in exactly one tree update, either code 2 with the
// tree or reply0, so each new early exit must go through reply0 as well.
HV_TRACE_MODULE("REPPHIST")

namespace {

// Stands for no filter on output type. The callbacks test for it before comparing with the decoded
// type.
const int32_t kAnyType = -2;

// Lets strings that may be null go straight to strcmp; null and the empty text therefore compare
// equal.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The one way out for a request that cannot be listed: the GUI still gets its tree update, with
// code 0 and no tree. Pass null for the reason when the failure was already traced or needs no
// trace of its own.
void reply0(MsgMessageO* message, const char* why) {
    if (why != nullptr)
        ModuleTrace(1, 0, TRACE_ALWAYS, "%s", why);
    RepPSendTreeUpdate(message, 0, nullptr);
}

// Gives an empty string on failure, so callers test empty() before they append a subdirectory;
// otherwise "/produced" would be looked for at the root of the file system.
std::string reportsDir() {
    hv::PoolString dir;
    if (RepGetReportsDir(dir.out()) != 1 || dir.p == nullptr)
        return std::string();
    return dir.p;
}

// Uses stat, which follows symbolic links, so a link to a directory passes. A path that cannot be
// examined counts as no directory.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name is a day when it parses as a numeric date; the parsed date itself is dropped here.
bool isDay(const char* name) {
    TimeDateT date{};
    return TimeDateFromNumericDateString(&date, name) == 1;
}

/* REPP_GET_PROD_REPORTS_CONTEXT: one day's scan of control files into produced report nodes */
struct ReportsContext {
    // An empty text filters nothing, the same as null; this holds for classFilter too.
    const char* templateFilter; /* template nice name, or null */
    const char* classFilter;    /* class nice name, or null */
    // Borrowed, like the filters: it points into a string of the listing handler, which must
    // outlive the scan.
    const char* reportsDir;
    int32_t outputType; /* -2 any */
    TreeNodeO* parent;  /* below which reports go, or null for root items */
    TreeO* tree;
    TreeNodeO* last; /* the node added last this day */
};

/* REPP_GROUP_SCANNER_CONTEXT: the templates that produced reports of a class or output type */
struct GroupContext {
    int32_t outputType;
    const char* classFilter;
    const char* reportsDir;
    // Borrowed from RepPListProducedTemplates. It holds one string per template nice name, however
    // many reports that template produced.
    ObjMapO* templates;
};

/* REPP_ADD_PROD_REPS_TO_TREE_CONTEXT */
struct TemplateNodesContext {
    int32_t outputType;
    const char* classFilter;
    TreeNodeO* root;
};

/* REPP_TOP_LEVEL_PROD_REP_CONTEXT */
struct TopContext {
    // The pattern from which each day's scan takes its own copy; during the scan only its last
    // node is updated.
    ReportsContext day;
};

/* The days scan of action 31. */
struct DaysContext {
    TreeO* tree;
    // Null until the first day is added, which is how the callback knows to make a root item
    // instead of a following one.
    TreeNodeO* last;
};

// Orders two stored strings by bytes, with case significant; this order is also the order in which
// the template nodes are made.
int32_t compareExact(const void* object, const void* arrayObject) {
    return strcmp(orEmpty(ObjGetString(object)), orEmpty(ObjGetString(arrayObject)));
}
// Must order exactly as compareExact does, with a plain C string on the left. If the two
// disagreed, lookups would miss names already stored and templates would be listed twice.
int32_t compareExactKey(const void* key, const void* arrayObject) {
    return strcmp(static_cast<const char*>(key), orEmpty(ObjGetString(arrayObject)));
}

/* dayNode - a produced reports day node named by the date of the directory */
GuiTreeDataO* dayNode(const char* name, const TimeDateT& date) {
    // The new node is the caller's to release; null means that the date could not be put into text
    // or the context object could not be created.
    char text[100];
    if (TimeDateToDateString(text, sizeof text, &date, 0, 0) != 1)
        return nullptr;
    ReppProdRepContextO* context = nullptr;
    if (ObjCreate(&context, ReppProdRepContextO, REPP_PROD_REP_CONTEXT_MAGIC, REPP_PROD_REP_CONTEXT_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return nullptr;
    // The directory name is kept beside the displayed date because RepPListProducedReportsOfDate
    // later builds the day's path from it, not from the node's text.
    context->day = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    GuiTreeDataO* node = RepPNewHistoryNode(REPP_NODE_PRODUCED_DAY, text, context);
    ObjRelease(&context);
    return node;
}

/* scanControl - one day's control directory under the day's shared lock */
int32_t scanControl(const std::string& day, DirScanFunctionT function, void* context,
                    const char* lockFailed) {
    // Returns -1 when the lock was not obtained, else the scan's own result.
    // RepPListProducedReportsOfDate relies on the difference: -1 has been traced here, 0 has not.
    hv::ScopedObject<PathLockO> lock;
    if (PathLock(lock.out(), day.c_str(), FILE_LOCK_SHARED) != 1) {
        // The caller's text is used as the format, so it must hold exactly one %s, for the day's
        // path.
        ModuleTrace(2, 0, TRACE_ALWAYS, lockFailed, day.c_str());
        return -1;
    }
    const int32_t scanned = DirScanDirect((day + "/control").c_str(), function, context);
    // Unlocked at once after the scan, so a job waiting to store a report is not held up while the
    // caller builds its reply.
    PathUnLock(lock.out());
    return scanned;
}

/* usableDay - a day entry that the template and report listings scan; traced when not */
bool usableDay(const std::string& path, const char* name) {
    // Three tests in order of cost: the entry is a directory, its name is a date, and it has a
    // control directory. They come before any lock is asked for, so stray entries are not locked
    // at all.
    if (!isDirectory(path)) {
        ModuleTrace(3, 0, TRACE_NORMAL,
                    "Apparent produced reports directory is a non-directory in disguise - skip it ('%s'",
                    name);
        return false;
    }
    if (!isDay(name)) {
        ModuleTrace(4, 0, TRACE_NORMAL,
                    "Skip apparent produced reports directory - does not have a valid date name ('%s')",
                    name);
        return false;
    }
    if (!isDirectory(path + "/control")) {
        ModuleTrace(
            5, 0, TRACE_NORMAL,
            "Skip apparent produced reports directory - does not contain a 'control' directory ('%s')", name);
        return false;
    }
    return true;
}

std::string producedDir(const std::string& reports) {
    return reports + "/produced";
}

} // namespace

extern "C" {

/* RepPAddProducedDateNodeCB - a day node for a day directory of the produced reports */
int32_t RepPAddProducedDateNodeCB(const char* directory, const char* name, void* context) {
    // Each path returns 1, so a stray entry is passed over and does not count as a failed scan.
    auto* days = static_cast<DaysContext*>(context);
    const std::string path = std::string(directory) + "/" + name;
    TimeDateT date{};
    if (!isDirectory(path)) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Ignoring non-directory produced reports item '%s'", name);
        return 1;
    }
    // Parses the name here, without isDay, because the date is needed again for the node's
    // displayed text.
    if (TimeDateFromNumericDateString(&date, name) != 1) {
        ModuleTrace(11, 0, TRACE_NORMAL,
                    "Warning - ignoring produced reports directory that is not a date ('%s')", name);
        return 1;
    }
    GuiTreeDataO* node = dayNode(name, date);
    if (node == nullptr) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Failed to create display name for produced reports dir '%s'", name);
        return 1;
    }
    // The first day becomes a root item and later ones go after the last added. With days A, B and
    // C in directory order, B is placed after A and C after B, so that order is kept.
    TreeNodeO* added =
        days->last != nullptr ? TreeAddItem(node, days->last, TREE_AFTER) : TreeAddRootItem(node, days->tree);
    // The local reference is dropped whether or not the node was added; when adding failed,
    // days->last stays at the previous node and the next day still has its place.
    ObjRelease(&node);
    if (added != nullptr)
        days->last = added;
    return 1;
}

/* RepPFilterProducedReportCB - a produced report node for a control file that passes the filters */
int32_t RepPFilterProducedReportCB(const char*, const char* name, void* context) {
    // The filters are cumulative: a report must pass template, output type and class, and a filter
    // that is not set lets it through. A rejected report still returns 1 so that the rest of the
    // day is scanned.
    auto* reports = static_cast<ReportsContext*>(context);
    hv::ScopedObject<ReppProducedReportInfoO> info;
    // The control file's name alone identifies the report; the reports directory is passed along
    // for what else the decoding has to read.
    if (RepPGetProducedReportInfo(info.out(), name, reports->reportsDir) != 1 || info.p == nullptr) {
        ModuleTrace(20, 0, TRACE_NORMAL, "Ignore produced report '%s' - cannot decode file name", name);
        return 1;
    }
    if (reports->templateFilter != nullptr && *reports->templateFilter != '\0' &&
        strcmp(reports->templateFilter, orEmpty(info.p->niceName)) != 0) {
        ModuleTrace(21, 0, TRACE_VERBOSE, "Filtering out produced report. '%s' is not from template '%s'",
                    name, reports->templateFilter);
        return 1;
    }
    if (reports->outputType != kAnyType && reports->outputType != info.p->decoded->outputType) {
        ModuleTrace(22, 0, TRACE_VERBOSE, "Filtering out produced report. '%s' is not of output type %ld",
                    name, long(reports->outputType));
        return 1;
    }
    // This compares the class nice name found in the decoded file name, while the template test
    // above uses the nice name held by the info object itself.
    if (reports->classFilter != nullptr && *reports->classFilter != '\0' &&
        strcmp(reports->classFilter, orEmpty(info.p->decoded->niceName)) != 0) {
        ModuleTrace(23, 0, TRACE_VERBOSE, "Filtering out produced report. '%s' is not of class '%s'", name,
                    reports->classFilter);
        return 1;
    }
    /* The node carries what was decoded for the filters: the name is decoded and its template
     * read once a report. */
    RepPAddProducedReportNodeOfInfo(name, info.p, reports->parent, reports->tree, &reports->last);
    return 1;
}

/* RepPAddTemplateToGroupCB - the template of a control file of the class or output type sought */
int32_t RepPAddTemplateToGroupCB(const char*, const char* name, void* context) {
    // Collects templates, not reports: a hundred reports from one template leave one entry in the
    // map.
    auto* group = static_cast<GroupContext*>(context);
    hv::ScopedObject<ReppProducedReportInfoO> info;
    if (RepPGetProducedReportInfo(info.out(), name, group->reportsDir) != 1 || info.p == nullptr) {
        ModuleTrace(30, 0, TRACE_NORMAL,
                    "Ignoring produced report file with bad name in produced reports group scanner ('%s')",
                    name);
        return 1;
    }
    if (group->outputType != kAnyType && group->outputType != info.p->decoded->outputType)
        return 1;
    if (group->classFilter != nullptr && *group->classFilter != '\0' &&
        strcasecmp(group->classFilter, orEmpty(info.p->decoded->niceName)) != 0)
        return 1;
    // Reports whose template has no nice name share the single entry with the empty name.
    const char* nice = orEmpty(info.p->niceName);
    void* there = nullptr;
    // A successful find hands back an object that has to be released, even though only its
    // presence matters here.
    if (ObjMapFind(&there, group->templates, nice) == 1 && there != nullptr) {
        ObjRelease(&there);
        return 1;
    }
    // A name that cannot be stored is traced and the scan goes on, so the listing may then lack
    // that template but still shows the others.
    hv::ScopedObject<ObjStringO> entry(ObjStringNew(nice));
    if (entry.p == nullptr || ObjMapInsert(group->templates, entry.p) != 1)
        ModuleTrace(31, 0, TRACE_NORMAL, "Failed to add item to map");
    else
        ModuleTrace(32, 0, TRACE_VERBOSE, "Added new template '%s' to results map", nice);
    return 1;
}

/* RepPScanProducedDateForGroupsCB - one day's templates, under its lock */
int32_t RepPScanProducedDateForGroupsCB(const char* directory, const char* name, void* context) {
    const std::string path = std::string(directory) + "/" + name;
    // The result of scanControl is left unused: a day that cannot be locked or read is skipped,
    // and the remaining days still give their templates.
    if (usableDay(path, name))
        scanControl(path, RepPAddTemplateToGroupCB, context,
                    "Failed to lock produced reports sub-dir '%s' - skip it");
    return 1;
}

/* RepPScanProducedDateCB - one day's reports that pass the filters, under its lock */
int32_t RepPScanProducedDateCB(const char* directory, const char* name, void* context) {
    auto* top = static_cast<TopContext*>(context);
    const std::string path = std::string(directory) + "/" + name;
    if (!usableDay(path, name))
        return 1;
    // Works on a copy, so that what one day's scan does to last stays within that day unless it is
    // carried back below.
    ReportsContext day = top->day;
    scanControl(path, RepPFilterProducedReportCB, &day,
                "Failed to lock produced reports sub-directory '%s' - skip it");
    /* root items of later days go after those of this one */
    if (day.parent == nullptr && day.last != nullptr)
        top->day.last = day.last;
    return 1;
}

/* RepPAddTemplateNodeCB - a template node as the root's last child */
int32_t RepPAddTemplateNodeCB(void* niceName, void* context) {
    auto* nodes = static_cast<TemplateNodesContext*>(context);
    // Gives 0 when the node could not be made or added; RepPListProducedTemplates treats a walk
    // that does not end with 1 as failed and sends no partial tree.
    ReppProdRepTemplateInfoO* info = nullptr;
    if (ObjCreate(&info, ReppProdRepTemplateInfoO, REPP_PROD_REP_TEMPLATE_INFO_MAGIC,
                  REPP_PROD_REP_TEMPLATE_INFO_FORMAT, MemGetDefaultPoolId()) != 1)
        return 0;
    // The filters under which the template was found travel with the node. When the user opens it,
    // RepPListProducedReports reads them back, so the reports shown keep to the same class or
    // output type.
    info->outputType = nodes->outputType;
    info->className = nodes->classFilter != nullptr
                          ? StrDuplicateIntoPool(nodes->classFilter, MemGetDefaultPoolId())
                          : nullptr;
    GuiTreeDataO* node = RepPNewHistoryNode(REPP_NODE_PRODUCED_TEMPLATE, ObjGetString(niceName), info);
    ObjRelease(&info);
    TreeNodeO* added = node != nullptr ? TreeAddItem(node, nodes->root, TREE_LAST_CHILD) : nullptr;
    ObjRelease(&node);
    return added != nullptr ? 1 : 0;
}

/* RepPListProducedDates - action 31: one node per day directory */
void RepPListProducedDates(MsgMessageO* message) {
    if (RepPActionOf(message) == nullptr)
        return reply0(message,
                      "Bad/NULL object attached to list prod dates action. Sending NO_ACTION tree reply.");
    // The directory string and the tree both live to the end of the handler, since the context
    // handed to the scan only borrows the tree.
    const std::string dir = reportsDir();
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (dir.empty() || tree.p == nullptr)
        return reply0(message, "Cannot get reports directory");
    DaysContext days{tree.p, nullptr};
    const std::string produced = producedDir(dir);
    // A failed scan is answered with code 0 even when some day nodes were already made; an
    // incomplete list is not sent.
    if (DirScanDirect(produced.c_str(), RepPAddProducedDateNodeCB, &days) != 1) {
        ModuleTrace(40, 0, TRACE_ALWAYS, "Failed to scan produced reports dir '%s'", produced.c_str());
        return reply0(message, nullptr);
    }
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPListProducedReportsOfDate - action 34: the day node with its produced reports */
void RepPListProducedReportsOfDate(MsgMessageO* message) {
    RepPTemplateNames templateReads; /* each template read once for the listing */
    ReppDoActionO* action = RepPActionOf(message);
    if (action == nullptr || action->node == nullptr)
        return reply0(
            message,
            "Bad/NULL object attached to list prod reports of date action. Sending NO_ACTION tree reply.");
    auto* context = static_cast<ReppProdRepContextO*>(action->node->object2);
    // The day name becomes part of a path below, so besides its type and presence it must pass
    // RepPIsHeadFootName before it is used.
    if (!ObjCheckType(context, REPP_PROD_REP_CONTEXT_MAGIC) || context->day == nullptr ||
        !RepPIsHeadFootName(context->day))
        return reply0(message, "Wrong type of context object on produced reports dir node");
    const std::string dir = reportsDir();
    if (dir.empty())
        return reply0(message, "Cannot get reports directory");
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    // The opened node itself is the root of the reply and the reports are put below it. A failed
    // tree allocation ends in the same null test.
    TreeNodeO* root = tree.p != nullptr ? TreeAddRootItem(action->node, tree.p) : nullptr;
    if (root == nullptr)
        return reply0(message, nullptr);
    TreeNodeOpen(root);
    const std::string day = producedDir(dir) + "/" + context->day;
    // No filters are set: a day node lists all reports of that day whose names decode.
    ReportsContext reports{nullptr, nullptr, dir.c_str(), kAnyType, root, tree.p, nullptr};
    const int32_t scanned = scanControl(day, RepPFilterProducedReportCB, &reports,
                                        "Failed to lock produced reports sub-dir '%s'");
    // Just 0 is traced here, as -1 was already traced by scanControl with the lock message.
    if (scanned != 1) {
        if (scanned == 0)
            ModuleTrace(41, 0, TRACE_ALWAYS, "Failed to scan produced reports dir '%s'", day.c_str());
        return reply0(message, nullptr);
    }
    ModuleTrace(42, 0, TRACE_NORMAL, "Succesfully scanned produced reports dir '%s'", day.c_str());
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPListProducedTemplates - actions 32 and 33: the templates below a class or output type node */
void RepPListProducedTemplates(MsgMessageO* message) {
    RepPTemplateNames templateReads; /* each template read once for the listing */
    ReppDoActionO* action = RepPActionOf(message);
    if (action == nullptr || action->node == nullptr)
        return reply0(
            message, "Bad/NULL object attached to list prod templates action. Sending NO_ACTION tree reply.");
    const std::string dir = reportsDir();
    if (dir.empty())
        return reply0(message, "Cannot get reports directory");
    // At most one of the two filters gets set, depending on the kind of node opened; the other
    // keeps its "any" value.
    int32_t outputType = kAnyType;
    const char* classFilter = nullptr;
    if (action->node->view.value == REPP_NODE_CLASS) {
        classFilter = orEmpty(action->node->view.text);
    } else if (action->node->view.value == REPP_NODE_OUTPUT_TYPE) {
        // The object attached to a node depends on the node's kind, so its type is checked before
        // the id is read.
        auto* info = static_cast<RepOutputTypeInfoO*>(action->node->object2);
        if (!ObjCheckType(info, REP_OUTPUT_TYPE_INFO_MAGIC))
            return reply0(message, "Bad plugin context object on output type node");
        outputType = info->id;
    } else {
        return reply0(message, "Dont know how to list produced reports under this node");
    }
    hv::ScopedObject<ObjMapO> templates;
    // The map removes duplicates across days and sorts by name, which is why the templates are
    // gathered completely before a node is made.
    if (ObjMapCreate(templates.out(), OBJ_STRING_MAGIC, 100, compareExact, compareExactKey, nullptr) != 1)
        return reply0(message, "Cannot create string object map");
    GroupContext group{outputType, classFilter, dir.c_str(), templates.p};
    if (DirScanDirect(producedDir(dir).c_str(), RepPScanProducedDateForGroupsCB, &group) != 1)
        return reply0(message, "Failed during scan of produced reports directories");
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    TreeNodeO* root = tree.p != nullptr ? TreeAddRootItem(action->node, tree.p) : nullptr;
    if (root == nullptr)
        return reply0(message, nullptr);
    TreeNodeOpen(root);
    // The same filters that selected the templates are passed on, to be stored in each template
    // node.
    TemplateNodesContext nodes{outputType, classFilter, root};
    if (ObjMapWalk(templates.p, RepPAddTemplateNodeCB, &nodes) != 1)
        return reply0(message, "Failed to walk map of applicable templates");
    ModuleTrace(43, 0, TRACE_NORMAL, "Succesfully got templates for output type");
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPListProducedReports - actions 35 and 37: the produced reports of a template, or of all */
void RepPListProducedReports(MsgMessageO* message, const char* templateFilter, int32_t asRoots) {
    RepPTemplateNames templateReads; /* each template read once for the listing */
    ReppDoActionO* action = RepPActionOf(message);
    // A node is needed unless the reports are to be root items; with asRoots the action may come
    // without one.
    if (action == nullptr || (!asRoots && action->node == nullptr))
        return reply0(message,
                      "Bad/NULL object attached to list prod reports action. Sending NO_ACTION tree reply.");
    const std::string dir = reportsDir();
    if (dir.empty())
        return reply0(message, "Cannot get reports directory");
    // Borrowed from the node, as is the class name taken from it below; the node must stay alive
    // until the scan is over.
    auto* filters =
        action->node != nullptr ? static_cast<ReppProdRepTemplateInfoO*>(action->node->object2) : nullptr;
    // Another kind of object on the node is no error here: the listing then runs without class and
    // output type filters.
    if (!ObjCheckType(filters, REPP_PROD_REP_TEMPLATE_INFO_MAGIC))
        filters = nullptr;
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p == nullptr)
        return reply0(message, nullptr);
    // Stays null with asRoots, which tells RepPScanProducedDateCB to chain the root items from one
    // day to the next.
    TreeNodeO* root = nullptr;
    if (!asRoots) {
        root = TreeAddRootItem(action->node, tree.p);
        if (root == nullptr)
            return reply0(message, nullptr);
        TreeNodeOpen(root);
    }
    TopContext top{{templateFilter, filters != nullptr ? filters->className : nullptr, dir.c_str(),
                    filters != nullptr ? filters->outputType : kAnyType, root, tree.p, nullptr}};
    if (DirScanDirect(producedDir(dir).c_str(), RepPScanProducedDateCB, &top) != 1)
        return reply0(message, "Scan of produced reports hierachy failed");
    ModuleTrace(44, 0, TRACE_NORMAL, "Scanned produced reports hierachy succesfully");
    RepPSendTreeUpdate(message, 2, tree.p);
}

} // extern "C"
