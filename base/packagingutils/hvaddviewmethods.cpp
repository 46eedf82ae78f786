/*
 * NAME
 *      hvaddviewmethods - puts the default methods of the views a server's own services
 *      serve into the server's plug-in information table
 *
 * SYNOPSIS
 *      hvaddviewmethods [--client]
 *
 * DESCRIPTION
 *      The GUI fills a view or a tree by the default method of its top node (and a tree's
 *      nodes by theirs), which it looks up in the server's table. The views and trees below
 *      are built by the server's own services, so no plug-in package brings their rules:
 *      this step of the server's installation does. With --client it puts in a client's table
 *      the one rule of those a client's own services serve: the backup screen's node of the
 *      client (1000000, node type 2), whose plug-ins its core plug-in lists (action 7); the
 *      GUI looks that default up in the table of the machine the node names as its owner.
 *
 *      VIEW OR TREE (NODE TYPE)         NODE          SERVICE            ACTION
 *      1000006 job status               any           Schedule Manager   3 (refresh of the status view)
 *      1000008 jobs                     any           Schedule Manager   1 (refresh of the jobs view)
 *      1000000 backup selections        top (1)       Core Plugin        3 (clients, selectable)
 *      1000000 backup selections        client (2)    Core Plugin        7 (its plug-ins, selectable)
 *      1000004 backup target devices    top (1)       Media Manager      7 (devices only, selectable)
 *      1000022 duplication target       top (1)       Media Manager      7 (devices only, selectable)
 *      1000005 devices                  top (1)       Media Manager      1 (the device tree)
 *      1000013 media requests           top (1)       Media Manager      21 (the request queue)
 *      1000020 media                    top (1)       Media Manager      50 (the user's media tree)
 *      1000036 policies by policy       any           Schedule Manager   11 (a node and its children)
 *      1000037 policies by client       any           Schedule Manager   11
 *      1000038 policies by domain       any           Schedule Manager   11
 *      1000051 policy jobs              any           Schedule Manager   3 (the status view, filtered)
 *      1000001 restore selections       top (1)       Media Manager      30 (clients with backups)
 *      1000001 restore selections       client (2, 3) Media Manager      30 (its plug-ins, sets or jobs)
 *      1000001 restore selections       set, job      Media Manager      30 (their backups)
 *      1000001 restore selections       backup        Database Browser   5 (the backup's index)
 *      1000001 restore selections       client, set,  GUI                18 "Search" (the search
 *                                       job, backup                         dialog: the core plug-in
 *                                                                           searches their backups)
 *      1000017 restore target clients   top (1)       Core Plugin        3 (clients, selectable)
 *      1000052 report jobs              any           Schedule Manager   1 (the jobs view, reports)
 *      1000054 report status            any           Schedule Manager   3 (the status view, reports)
 *      1000009 clients                  top (1)       Core Plugin        5 (the clients, states seen
 *                                                                         from this server)
 *      1000028 users                    top (1)       Auditor            1 (the accounts)
 *      1000028 users                    user (1051001) GUI                31 (its properties screen)
 *                                                       and the menu: "User Properties" (GUI 31),
 *                                                       the auditor's "User Information" 4,
 *                                                       "Set Password" 3, "Reset Password" 27,
 *                                                       "Remove User" 2
 *      1000010 controlled servers       any           Core Plugin        1 (gui.cfg's servers)
 *      1000018 client status            top (1)       Core Plugin        2 (the clients, their states)
 *      1000019 device status            top (1)       Media Manager      10 (devices only, with states)
 *      1000040 operator messages        any           Auditor            22 (the messages)
 *      1000031 notifications            top (1)       Auditor            14 (the event classes)
 *      1000031 notifications            class         Auditor            15 (its events)
 *      1000031 notifications            event         Auditor            17 (the scripts it may run)
 *
 *      The reports plug-in ("Reports Producer", browse interface) serves the report trees: the
 *      available components of the report job editor (1000041 all, 1000042 by class, 1000043
 *      by output type), the produced reports of the historic reports screen (1000044 by class,
 *      1000045 by day, 1000046 by output type, 1000047 all; past jobs 1000048 by date, 1000049
 *      by title, 1000050 all) and the headers and footers lists (1000034, 1000035). Each top
 *      node lists its first level; each folder node (class 1050011, output type 1050012, day
 *      1050020, job date 1050025, job title 1050026, historic job 1050019, a template 1050001 of
 *      the produced reports) lists its children. The leaves are the GUI's own (service "GUI"):
 *      a component 1050001 of the job editor is added by 34 and edited by 48 ("Edit"); a
 *      produced report 1050002 is chosen by 43; a historic job offers 44 ("Choose its
 *      components") and 45 ("Choose everything"). The rule table below holds them all.
 *
 *      The rows of the job management screen and the nodes of the media screen get their
 *      menus here too, for the same reason; a status row's kind (its node status) picks its own:
 *
 *      VIEW OR TREE      NODE (STATUS)                   METHOD                  SERVICE, ACTION
 *      1000006 status    running or queued (2)          "Abort" (confirmed)     Schedule Manager 5
 *                        running or queued (2)          "Progress"              GUI 16
 *                        scheduled (1)                  "Hold"                  Schedule Manager 7
 *                        on hold (4)                    "Release"               Schedule Manager 8
 *                        stopped (5)                    "Resume"                Schedule Manager 10
 *                        any                            "Run Now"               Schedule Manager 9
 *                        scheduled, on hold (1, 4)      "Delete Scheduled Phase"
 *                                                       (confirmed)             Schedule Manager 6
 *                        ran (2, 3, 5)                  "Log" (its session's)   GUI 20
 *                        not run yet (1, 4)             "Log" (the job's)       GUI 11
 *                        backup 1007001, restore 1007002 "Edit"                 GUI 8, 9
 *      1000008 jobs      any                            "Run Now", "Log"        Schedule Manager 9, GUI 11
 *                        backup / restore               "Edit"                  GUI 8 / 9
 *                        any                            "Delete" (confirmed)    Schedule Manager 4
 *      1000020 media     a medium (1005210, 1005211,    default: its backups    Media Manager 55
 *                        1005220, 1005230)              and details
 *                                                       "Details", "Label", "Retire", "Scan",
 *                                                       "Blank", "Delete"       Media Manager 51, 18,
 *                                                                               53, 107, 108, 52
 *                        a media group (1005401)        default: its media;     Media Manager 57;
 *                                                       "Remove Group"          59
 *
 *      A rule is "Default" for its node type and node (the first qualifier; any node is -1)
 *      with the other qualifiers open (-1); a menu method's rule also names the status. A
 *      plug-in's own nodes get their methods from the plug-in's package. A default is added
 *      only where the table holds no "Default" rule of that node type and node (for a view, of
 *      that node type at all), a menu method only where no rule of that node, status, name,
 *      service and action is there, so a second run, or a rule an administrator or a package
 *      put there, changes nothing. The table is written by
 *      the plug-in framework's merge (backup copies, safe rewrite, a new version), under
 *      $HVHOME/pit; no running process manager is needed.
 *
 * DIAGNOSTICS
 *      A line per rule added to standard output. Failures go to standard error. Exit status
 *      0 when the table holds every rule afterwards, 255 otherwise. Traced under
 *      "VIEWMETHODS" to "hvaddviewmethods.log".
 */
#include <stdio.h>
#include <string.h>

#include <iterator>
#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tracefile.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpit.h"

HV_TRACE_MODULE("VIEWMETHODS")

namespace {

using hv::ScopedObject;

constexpr int kFailed = 255;

struct ViewMethod {
    int32_t nodeType;
    int32_t node; /* the first qualifier, -1 for any node of the view */
    const char* view;
    const char* service;
    int32_t action;
    const char* label = nullptr; /* a menu method's name; null for the node's "Default" */
    int32_t status = -1;         /* the second qualifier: a row's kind, -1 for any */
    int32_t flags = 0;           /* 1: the GUI asks the operator to confirm first */
};

constexpr int32_t kConfirm = 1;

constexpr const char kReports[] = "Reports Producer";

const ViewMethod kViewMethods[] = {
    {1000006, -1, "job status", "Schedule Manager", 3},
    {1000008, -1, "jobs", "Schedule Manager", 1},
    {1000000, 1, "backup selections", "Core Plugin", 3},
    {1000000, 2, "backup selections", "Core Plugin", 7},
    {1000004, 1, "backup target devices", "Media Manager", 7},
    {1000022, 1, "duplication target", "Media Manager", 7},
    {1000005, 1, "devices", "Media Manager", 1},
    {1000013, 1, "media requests", "Media Manager", 21},
    {1000020, 1, "media", "Media Manager", 50},
    /* The policy management screen's tree and its job view. */
    {1000036, -1, "policies by policy", "Schedule Manager", 11},
    {1000037, -1, "policies by client", "Schedule Manager", 11},
    {1000038, -1, "policies by domain", "Schedule Manager", 11},
    /* The policy job view counts as the status view: its filters are built on those columns. */
    {1000051, -1, "policy jobs", "Schedule Manager", 3},
    /* The restore browse: the media manager lists clients, what stands under a client and
       the backups, the index browse a backup's entries. A plug-in's node under a client gets
       its method from the plug-in's package, as its own nodes below a backup do. */
    {1000001, 1, "restore selections", "Media Manager", 30},
    {1000001, 2, "restore selections", "Media Manager", 30},
    {1000001, 3, "restore selections", "Media Manager", 30},
    {1000001, 1008002, "restore selections", "Media Manager", 30},
    {1000001, 1008003, "restore selections", "Media Manager", 30},
    {1000001, 1008001, "restore selections", "Database Browser", 5},
    /* The nodes below which the core plug-in's search can look: the media manager narrows it
       by client, plug-in, set or job and backup. A plug-in's node gets its own from the
       plug-in's package, as its other methods. */
    {1000001, 2, "restore selections", "GUI", 18, "Search"},
    {1000001, 3, "restore selections", "GUI", 18, "Search"},
    {1000001, 1008002, "restore selections", "GUI", 18, "Search"},
    {1000001, 1008003, "restore selections", "GUI", 18, "Search"},
    {1000001, 1008001, "restore selections", "GUI", 18, "Search"},
    {1000017, 1, "restore target clients", "Core Plugin", 3},
    /* The reports management screen's views, served by the scheduler like its job views. */
    {1000052, -1, "report jobs", "Schedule Manager", 1},
    {1000054, -1, "report status", "Schedule Manager", 3},
    /* The report job editor's available components. */
    {1000041, 1, "all components", kReports, 16},
    {1000041, 1050001, "all components", "GUI", 34},
    {1000041, 1050001, "all components", "GUI", 48, "Edit"},
    {1000042, 1, "components by class", kReports, 14},
    {1000042, 1050011, "components by class", kReports, 17},
    {1000042, 1050001, "components by class", "GUI", 34},
    {1000042, 1050001, "components by class", "GUI", 48, "Edit"},
    {1000043, 1, "components by output type", kReports, 15},
    {1000043, 1050012, "components by output type", kReports, 18},
    {1000043, 1050001, "components by output type", "GUI", 34},
    {1000043, 1050001, "components by output type", "GUI", 48, "Edit"},
    /* The historic reports screen's produced reports, by component. */
    {1000044, 1, "produced reports by class", kReports, 14},
    {1000044, 1050011, "produced reports by class", kReports, 32},
    {1000044, 1050001, "produced reports by class", kReports, 35},
    {1000044, 1050002, "produced reports by class", "GUI", 43},
    {1000045, 1, "produced reports by day", kReports, 31},
    {1000045, 1050020, "produced reports by day", kReports, 34},
    {1000045, 1050002, "produced reports by day", "GUI", 43},
    {1000046, 1, "produced reports by output type", kReports, 15},
    {1000046, 1050012, "produced reports by output type", kReports, 33},
    {1000046, 1050001, "produced reports by output type", kReports, 35},
    {1000046, 1050002, "produced reports by output type", "GUI", 43},
    {1000047, 1, "all produced reports", kReports, 37},
    {1000047, 1050002, "all produced reports", "GUI", 43},
    /* ... and by past job. */
    {1000048, 1, "past jobs by date", kReports, 41},
    {1000048, 1050025, "past jobs by date", kReports, 39},
    {1000049, 1, "past jobs by title", kReports, 42},
    {1000049, 1050026, "past jobs by title", kReports, 40},
    {1000050, 1, "all past jobs", kReports, 38},
    {1000048, 1050019, "past jobs by date", kReports, 43},
    {1000048, 1050019, "past jobs by date", "GUI", 44, "Choose its components"},
    {1000048, 1050019, "past jobs by date", "GUI", 45, "Choose everything"},
    {1000048, 1050002, "past jobs by date", "GUI", 43},
    {1000049, 1050019, "past jobs by title", kReports, 43},
    {1000049, 1050019, "past jobs by title", "GUI", 44, "Choose its components"},
    {1000049, 1050019, "past jobs by title", "GUI", 45, "Choose everything"},
    {1000049, 1050002, "past jobs by title", "GUI", 43},
    {1000050, 1050019, "all past jobs", kReports, 43},
    {1000050, 1050019, "all past jobs", "GUI", 44, "Choose its components"},
    {1000050, 1050019, "all past jobs", "GUI", 45, "Choose everything"},
    {1000050, 1050002, "all past jobs", "GUI", 43},
    /* The headers and footers lists of the Header/footer tabs. */
    {1000034, 1, "headers", kReports, 19},
    {1000035, 1, "footers", kReports, 20},
    /* The job management screen's rows. A status row's kind (1 scheduled, 2 queued or running,
       3 completed, 4 on hold, 5 stopped) is its node's status: each kind gets what can be done
       to it. The scheduler performs the job operations; the GUI opens the job's screens. A
       row that ran has a session, whose log is the row's; one that has not, the job's. */
    {1000006, -1, "job status", "Schedule Manager", 5, "Abort", 2, kConfirm},
    {1000006, -1, "job status", "GUI", 16, "Progress", 2},
    {1000006, -1, "job status", "Schedule Manager", 7, "Hold", 1},
    {1000006, -1, "job status", "Schedule Manager", 8, "Release", 4},
    {1000006, -1, "job status", "Schedule Manager", 10, "Resume", 5},
    {1000006, -1, "job status", "Schedule Manager", 9, "Run Now"},
    {1000006, -1, "job status", "Schedule Manager", 6, "Delete Scheduled Phase", 1, kConfirm},
    {1000006, -1, "job status", "Schedule Manager", 6, "Delete Scheduled Phase", 4, kConfirm},
    {1000006, -1, "job status", "GUI", 20, "Log", 2},
    {1000006, -1, "job status", "GUI", 20, "Log", 3},
    {1000006, -1, "job status", "GUI", 20, "Log", 5},
    {1000006, -1, "job status", "GUI", 11, "Log", 1},
    {1000006, -1, "job status", "GUI", 11, "Log", 4},
    {1000006, 1007001, "job status", "GUI", 8, "Edit"},
    {1000006, 1007002, "job status", "GUI", 9, "Edit"},
    {1000008, -1, "jobs", "Schedule Manager", 9, "Run Now"},
    {1000008, 1007001, "jobs", "GUI", 8, "Edit"},
    {1000008, 1007002, "jobs", "GUI", 9, "Edit"},
    {1000008, -1, "jobs", "GUI", 11, "Log"},
    {1000008, -1, "jobs", "Schedule Manager", 4, "Delete", -1, kConfirm},
    /* The media screen's tree: a medium opens to its backups and its details, a group to its
       media. The media manager asks for its own confirmations of re-use, blank and delete. */
    {1000020, 1005210, "media", "Media Manager", 55},
    {1000020, 1005211, "media", "Media Manager", 55},
    {1000020, 1005220, "media", "Media Manager", 55},
    {1000020, 1005230, "media", "Media Manager", 55},
    {1000020, 1005401, "media", "Media Manager", 57},
    {1000020, 1005210, "media", "Media Manager", 51, "Details"},
    {1000020, 1005211, "media", "Media Manager", 51, "Details"},
    {1000020, 1005220, "media", "Media Manager", 51, "Details"},
    {1000020, 1005230, "media", "Media Manager", 51, "Details"},
    {1000020, 1005210, "media", "Media Manager", 18, "Label"},
    {1000020, 1005211, "media", "Media Manager", 18, "Label"},
    {1000020, 1005220, "media", "Media Manager", 18, "Label"},
    {1000020, 1005230, "media", "Media Manager", 18, "Label"},
    {1000020, 1005210, "media", "Media Manager", 53, "Retire"},
    {1000020, 1005211, "media", "Media Manager", 53, "Retire"},
    {1000020, 1005220, "media", "Media Manager", 53, "Retire"},
    {1000020, 1005230, "media", "Media Manager", 53, "Retire"},
    {1000020, 1005210, "media", "Media Manager", 107, "Scan"},
    {1000020, 1005211, "media", "Media Manager", 107, "Scan"},
    {1000020, 1005220, "media", "Media Manager", 107, "Scan"},
    {1000020, 1005230, "media", "Media Manager", 107, "Scan"},
    {1000020, 1005210, "media", "Media Manager", 108, "Blank"},
    {1000020, 1005211, "media", "Media Manager", 108, "Blank"},
    {1000020, 1005220, "media", "Media Manager", 108, "Blank"},
    {1000020, 1005230, "media", "Media Manager", 108, "Blank"},
    {1000020, 1005210, "media", "Media Manager", 52, "Delete"},
    {1000020, 1005211, "media", "Media Manager", 52, "Delete"},
    {1000020, 1005220, "media", "Media Manager", 52, "Delete"},
    {1000020, 1005230, "media", "Media Manager", 52, "Delete"},
    {1000020, 1005401, "media", "Media Manager", 59, "Remove Group"},
    /* The client management screen: the core plug-in lists the server's clients with their
       states seen from this server, so that their nodes take their methods from this table;
       the GUI's own actions on a client and on an available machine. */
    {1000009, 1, "clients", "Core Plugin", 5},
    {1000009, -1, "clients", "GUI", 3, "Details"},
    {1000009, -1, "clients", "GUI", 23, "Properties"},
    {1000009, -1, "clients", "GUI", 10, "Configure"},
    {1000009, -1, "clients", "GUI", 17, "Check Access"},
    {1000009, -1, "clients", "GUI", 24, "Install Software"},
    {1000009, -1, "clients", "GUI", 25, "Remove Software"},
    {1000009, -1, "clients", "Core Plugin", 12, "Remove Client"},
    {1000011, -1, "available machines", "GUI", 1, "Add Client"},
    {1000011, -1, "available machines", "GUI", 3, "Details"},
    /* The administration screens' views: the access control screen's users (the auditor lists
       them, a user opens the GUI's own properties screen), the domain screen's controlled
       servers and the status screen's clients (the core plug-in, through the network
       manager), its devices (the media manager's tree, devices only, with their states) and
       its operator messages (the auditor). */
    {1000028, 1, "users", "Auditor", 1},
    {1000028, 1051001, "users", "GUI", 31},
    {1000028, 1051001, "users", "GUI", 31, "User Properties"},
    {1000028, 1051001, "users", "Auditor", 4, "User Information"},
    {1000028, 1051001, "users", "Auditor", 3, "Set Password"},
    {1000028, 1051001, "users", "Auditor", 27, "Reset Password"},
    {1000028, 1051001, "users", "Auditor", 2, "Remove User"},
    {1000010, -1, "controlled servers", "Core Plugin", 1},
    {1000018, 1, "client status", "Core Plugin", 2},
    {1000019, 1, "device status", "Media Manager", 10},
    {1000040, -1, "operator messages", "Auditor", 22},
    /* The notification profiles' tree (the global notification screen and a user's properties):
       the auditor lists the event classes, a class's events and the scripts an event may run
       (through the notification plug-in); an event shows its type, a script its variables. */
    {1000031, 1, "notifications", "Auditor", 14},
    {1000031, 1051003, "notifications", "Auditor", 15},
    {1000031, 1051005, "notifications", "Auditor", 17},
    {1000031, 1051005, "notifications", "Auditor", 21, "Information"},
    {1000031, 1051006, "notifications", "Auditor", 19, "Variables"},
};

/* A client's own services serve one tree of a server's GUI: the backup screen's node of the
   client, whose plug-ins its core plug-in lists. The GUI looks that node's default method up in
   the client's table (the node names the client as its owner). */
const ViewMethod kClientViewMethods[] = {
    {1000000, 2, "backup selections", "Core Plugin", 7},
};

const char* labelOf(const ViewMethod& v) {
    return v.label != nullptr ? v.label : "Default";
}

/* hasRule - the table's method rules hold the rule already. For a default: a "Default" rule
   of the view's node type and node (for a view of any node, of the node type at all; else of
   that node or of any node). For a menu method: a rule of that node, status, name, service and
   action. */
bool hasRule(ListO* rules, const ViewMethod& v) {
    for (ListNodeO* n = rules != nullptr ? rules->first : nullptr; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, PIT_METHOD_RULE_EXT_MAGIC))
            continue;
        auto* rule = static_cast<PitMethodRuleExtO*>(n->item);
        if (rule->nodeType != v.nodeType || rule->label == nullptr || strcmp(rule->label, labelOf(v)) != 0)
            continue;
        if (v.label == nullptr && (v.node == -1 || rule->qualifier1 == v.node || rule->qualifier1 == -1))
            return true;
        if (v.label != nullptr && rule->qualifier1 == v.node && rule->qualifier2 == v.status &&
            rule->action == v.action && rule->service != nullptr && strcmp(rule->service, v.service) == 0)
            return true;
    }
    return false;
}

/* newRule - the default-method rule of one view */
PitMethodRuleExtO* newRule(const ViewMethod& v) {
    PitMethodRuleExtO* rule = nullptr;
    if (!ObjCreate(&rule, PitMethodRuleExtO, PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    rule->nodeType = v.nodeType;
    rule->qualifier1 = v.node;
    rule->qualifier2 = v.status;
    rule->qualifier3 = rule->condition = -1;
    rule->flags = v.flags;
    rule->label = StrDuplicateIntoPool(labelOf(v), MemGetDefaultPoolId());
    rule->service = StrDuplicateIntoPool(v.service, MemGetDefaultPoolId());
    rule->action = v.action;
    if (rule->label == nullptr || rule->service == nullptr)
        ObjRelease(&rule);
    return rule;
}

/* currentRules - the method rules of the installed table, in the current shape; null when
   the home has no table yet */
ListO* currentRules() {
    const std::string file = hv::HomeDir() + "/pit/IconsAndMethods";
    void* read = nullptr;
    if (!PlgInstallReadObjectFile(&read, file.c_str(), PIT_ICONS_AND_METHODS_MAGIC,
                                  PIT_ICONS_AND_METHODS_FORMAT))
        return nullptr;
    ScopedObject<PitIconsAndMethodsO> table(static_cast<PitIconsAndMethodsO*>(read));
    if (table.p->methodRules == nullptr || !PitConvertMethodsToNewFormat(&table.p->methodRules))
        return nullptr;
    ListO* rules = table.p->methodRules;
    return ObjIncRefCount(rules) == 1 ? rules : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const bool client = argc == 2 && strcmp(argv[1], "--client") == 0;
    if (argc != 1 && !client) {
        fprintf(stderr, "Usage: hvaddviewmethods [--client]\n");
        return kFailed;
    }
    if (!ContextInitialize()) {
        fprintf(stderr, "hvaddviewmethods: no home directory (HVHOME)\n");
        return kFailed;
    }
    TraceToFile("hvaddviewmethods.log");
    ScopedObject<ListO> existing(currentRules());
    ScopedObject<PitIconsAndMethodsO> table;
    if (!ObjCreate(table.out(), PitIconsAndMethodsO, PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT,
                   MemGetDefaultPoolId()) ||
        (table.p->methodRules = ListNewFromPool(PIT_METHOD_RULE_EXT_MAGIC, MemGetDefaultPoolId())) == nullptr)
        return kFailed;
    /* The merge puts the installed rules behind these: name the new ones first. */
    std::string added;
    const ViewMethod* first = client ? std::begin(kClientViewMethods) : std::begin(kViewMethods);
    const ViewMethod* last = client ? std::end(kClientViewMethods) : std::end(kViewMethods);
    for (const ViewMethod* at = first; at != last; at++) {
        const ViewMethod& v = *at;
        if (hasRule(existing.p, v)) {
            ModuleTrace(1, 0, TRACE_NORMAL, "The %s view %ld node %ld has its method %s already", v.view,
                        long(v.nodeType), long(v.node), labelOf(v));
            continue;
        }
        PitMethodRuleExtO* rule = newRule(v);
        if (rule == nullptr || ListAddLastItem(table.p->methodRules, rule) != 1) {
            ObjRelease(&rule);
            return kFailed;
        }
        ObjRelease(&rule);
        added += v.label != nullptr ? std::string("Added the method \"") + v.label + "\" of"
                                    : std::string("Added the default method of");
        added += v.node == -1 ? " view " + std::to_string(v.nodeType)
                              : " tree " + std::to_string(v.nodeType) + " node " + std::to_string(v.node);
        if (v.status != -1)
            added += " status " + std::to_string(v.status);
        added += std::string(" (") + v.service + " action " + std::to_string(v.action) + ")\n";
    }
    if (table.p->methodRules->count == 0)
        return 0;
    if (PitMerge(nullptr, table.p) != 1) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to add the views' default methods to the plug-in table");
        fprintf(stderr, "hvaddviewmethods: the plug-in table could not be written\n");
        return kFailed;
    }
    ModuleTrace(3, 0, TRACE_NORMAL, "%s", added.c_str());
    fputs(added.c_str(), stdout);
    return 0;
}
