/*
 * NAME
 *      hvaddtreemethods - puts the default methods of the backup screen's trees into the
 *      server's plug-in information table
 *
 * SYNOPSIS
 *      hvaddtreemethods
 *
 * DESCRIPTION
 *      The backup screen fills its selection tree and its two device trees by the default
 *      method of each tree's top node, looked up in the server's table. The core plug-in and
 *      the media manager come with the server, not in a plug-in package, so this step of the
 *      server's installation gives those trees their methods:
 *
 *      TREE (NODE TYPE)                 NODE          SERVICE         ACTION
 *      1000000 backup selections        top (1)       Core Plugin     3 (clients, selectable)
 *      1000000 backup selections        client (2)    Core Plugin     7 (its plug-ins, selectable)
 *      1000004 backup target devices    top (1)       Media Manager   7 (devices only, selectable)
 *      1000022 duplication target       top (1)       Media Manager   7 (devices only, selectable)
 *
 *      A rule is "Default" for its tree and node with the other qualifiers open (-1); the
 *      GUI asks for a tree's top with a node of type 1. A plug-in's own nodes get their
 *      methods from the plug-in's package. A rule is added only where the table holds no
 *      "Default" rule of that tree and node, so a second run, or
 *      a rule an administrator or a package put there, changes nothing. The table is written
 *      by the plug-in framework's merge (backup copies, safe rewrite, a new version) under
 *      $HVHOME/pit; no running process manager is needed.
 *
 * DIAGNOSTICS
 *      One line per rule added on standard output, failures on standard error. Exit status
 *      0 when the table holds the four rules afterwards, 255 otherwise. Traced under
 *      "TREEMETHODS" to "hvaddtreemethods.log".
 */
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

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

HV_TRACE_MODULE("TREEMETHODS")

namespace {

constexpr int kFailed = 255;

struct TreeMethod {
    int32_t nodeType;
    int32_t node;
    const char* service;
    int32_t action;
};

constexpr TreeMethod kTreeMethods[] = {
    {1000000, 1, "Core Plugin", 3},
    {1000000, 2, "Core Plugin", 7},
    {1000004, 1, "Media Manager", 7},
    {1000022, 1, "Media Manager", 7},
};

/* installedDefaults - the trees and nodes that have a "Default" rule in the installed table;
   none when the home has no table yet */
std::vector<std::pair<int32_t, int32_t>> installedDefaults() {
    std::vector<std::pair<int32_t, int32_t>> types;
    void* read = nullptr;
    if (!PlgInstallReadObjectFile(&read, (hv::HomeDir() + "/pit/IconsAndMethods").c_str(),
                                  PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT))
        return types;
    hv::ScopedObject<PitIconsAndMethodsO> table(static_cast<PitIconsAndMethodsO*>(read));
    if (table.p->methodRules == nullptr || !PitConvertMethodsToNewFormat(&table.p->methodRules))
        return types;
    for (ListNodeO* n = table.p->methodRules->first; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, PIT_METHOD_RULE_EXT_MAGIC))
            continue;
        const auto* rule = static_cast<const PitMethodRuleExtO*>(n->item);
        if (rule->label != nullptr && strcmp(rule->label, "Default") == 0)
            types.emplace_back(rule->nodeType, rule->qualifier1);
    }
    return types;
}

/* appendRule - the tree's "Default" rule added to the list */
bool appendRule(ListO* rules, const TreeMethod& m) {
    hv::ScopedObject<PitMethodRuleExtO> rule;
    if (!ObjCreate(rule.out(), PitMethodRuleExtO, PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    rule.p->nodeType = m.nodeType;
    rule.p->qualifier1 = m.node;
    rule.p->qualifier2 = rule.p->qualifier3 = rule.p->condition = -1;
    rule.p->label = StrDuplicateIntoPool("Default", MemGetDefaultPoolId());
    rule.p->service = StrDuplicateIntoPool(m.service, MemGetDefaultPoolId());
    rule.p->action = m.action;
    return rule.p->label != nullptr && rule.p->service != nullptr && ListAddLastItem(rules, rule.p) == 1;
}

} // namespace

int main(int argc, char**) {
    if (argc != 1) {
        fprintf(stderr, "Usage: hvaddtreemethods\n");
        return kFailed;
    }
    if (!ContextInitialize()) {
        fprintf(stderr, "hvaddtreemethods: no home directory (HVHOME)\n");
        return kFailed;
    }
    TraceToFile("hvaddtreemethods.log");
    const std::vector<std::pair<int32_t, int32_t>> present = installedDefaults();
    hv::ScopedObject<PitIconsAndMethodsO> table;
    if (!ObjCreate(table.out(), PitIconsAndMethodsO, PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT,
                   MemGetDefaultPoolId()) ||
        (table.p->methodRules = ListNewFromPool(PIT_METHOD_RULE_EXT_MAGIC, MemGetDefaultPoolId())) == nullptr)
        return kFailed;
    std::string added;
    for (const TreeMethod& m : kTreeMethods) {
        bool has = false;
        for (const auto& [tree, node] : present)
            has = has || (tree == m.nodeType && (node == m.node || node == -1));
        if (has) {
            ModuleTrace(1, 0, TRACE_NORMAL, "Tree %ld node %ld has its default method already", long(m.nodeType),
                        long(m.node));
            continue;
        }
        if (!appendRule(table.p->methodRules, m))
            return kFailed;
        added += "Added the default method of tree " + std::to_string(m.nodeType) + " node " + std::to_string(m.node) +
                 " (" + m.service + " action " + std::to_string(m.action) + ")\n";
    }
    if (added.empty())
        return 0;
    if (PitMerge(nullptr, table.p) != 1) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to add the trees' default methods to the plug-in table");
        fprintf(stderr, "hvaddtreemethods: the plug-in table could not be written\n");
        return kFailed;
    }
    ModuleTrace(3, 0, TRACE_NORMAL, "%s", added.c_str());
    fputs(added.c_str(), stdout);
    return 0;
}
