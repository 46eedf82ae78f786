/*
 * NAME
 *      hvaddviewmethods - puts the default methods of the views a server's own services
 *      serve into the server's plug-in information table
 *
 * SYNOPSIS
 *      hvaddviewmethods
 *
 * DESCRIPTION
 *      The job management screen fills and refreshes its Status and Jobs views by the
 *      default method of each view's top node, which the GUI looks up in the server's
 *      table. Those two views are built by the "Schedule Manager" itself, so no plug-in
 *      package brings their rules: this step of the server's installation does.
 *
 *      VIEW (NODE TYPE)     SERVICE            ACTION
 *      1000006 job status   Schedule Manager   3 (refresh of the status view)
 *      1000008 jobs         Schedule Manager   1 (refresh of the jobs view)
 *
 *      Each rule is "Default" for its node type with every qualifier open (-1), and is
 *      added only when the table holds no "Default" rule of that node type yet, so a second
 *      run, or a rule an administrator or a package put there, changes nothing. The table
 *      is written by the plug-in framework's merge (backup copies, safe rewrite, a new
 *      version), under $HVHOME/pit; no running process manager is needed.
 *
 * DIAGNOSTICS
 *      A line per rule added to standard output. Failures go to standard error. Exit status
 *      0 when the table holds both rules afterwards, 255 otherwise. Traced under
 *      "VIEWMETHODS" to "hvaddviewmethods.log".
 */
#include <stdio.h>
#include <string.h>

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
    const char* view;
    const char* service;
    int32_t action;
};

const ViewMethod kViewMethods[] = {
    {1000006, "job status", "Schedule Manager", 3},
    {1000008, "jobs", "Schedule Manager", 1},
};

/* hasDefault - the table's method rules hold a "Default" rule of the node type */
bool hasDefault(ListO* rules, int32_t nodeType) {
    for (ListNodeO* n = rules != nullptr ? rules->first : nullptr; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, PIT_METHOD_RULE_EXT_MAGIC))
            continue;
        auto* rule = static_cast<PitMethodRuleExtO*>(n->item);
        if (rule->nodeType == nodeType && rule->label != nullptr && strcmp(rule->label, "Default") == 0)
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
    rule->qualifier1 = rule->qualifier2 = rule->qualifier3 = rule->condition = -1;
    rule->label = StrDuplicateIntoPool("Default", MemGetDefaultPoolId());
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

int main(int argc, char**) {
    if (argc != 1) {
        fprintf(stderr, "Usage: hvaddviewmethods\n");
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
    for (const ViewMethod& v : kViewMethods) {
        if (hasDefault(existing.p, v.nodeType)) {
            ModuleTrace(1, 0, TRACE_NORMAL, "The %s view %ld has its default method already", v.view,
                        long(v.nodeType));
            continue;
        }
        PitMethodRuleExtO* rule = newRule(v);
        if (rule == nullptr || ListAddLastItem(table.p->methodRules, rule) != 1) {
            ObjRelease(&rule);
            return kFailed;
        }
        ObjRelease(&rule);
    }
    if (table.p->methodRules->count == 0)
        return 0;
    /* The merge puts the installed rules behind these: name the new ones first. */
    std::string added;
    for (ListNodeO* n = table.p->methodRules->first; n != nullptr; n = n->next) {
        auto* rule = static_cast<PitMethodRuleExtO*>(n->item);
        added += "Added the default method of view " + std::to_string(rule->nodeType) + " (" + rule->service +
                 " action " + std::to_string(rule->action) + ")\n";
    }
    if (PitMerge(nullptr, table.p) != 1) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to add the views' default methods to the plug-in table");
        fprintf(stderr, "hvaddviewmethods: the plug-in table could not be written\n");
        return kFailed;
    }
    ModuleTrace(3, 0, TRACE_NORMAL, "%s", added.c_str());
    fputs(added.c_str(), stdout);
    return 0;
}
