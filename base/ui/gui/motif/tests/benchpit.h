/*
 * benchpit - a server's plug-in information table written for a bench case: one plug-in
 * "Files" (id 100) with an icon rule, and the method rules the case gives, in a child with
 * HVHOME set (so the case's own process keeps no context of that home).
 *
 *      benchpit::Rule{view, nodeType, label, service, action, flags}
 *      benchpit::Seed(home, rules);   true once <home>/pit holds the table and its version
 *
 * A rule's nodeType is its first qualifier: -1 matches every node of the view; the label
 * "Default" marks the view's default method; flags 1 asks for confirmation, 2 serves several
 * nodes.
 */
#ifndef HV_UI_GUI_MOTIF_TESTS_BENCHPIT_H
#define HV_UI_GUI_MOTIF_TESTS_BENCHPIT_H

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hvtest.h"
#include "plugin/plgpit.h"

namespace benchpit {

constexpr int32_t kVersion = 1700000000;

struct Rule {
    int32_t view;
    int32_t nodeType;
    const char* label;
    const char* service;
    int32_t action;
    int32_t flags;
};

inline char* Dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

inline bool Seed(const std::string& home, const std::vector<Rule>& rules) {
    int pid = hvtest::StartChild([home, rules] {
        setenv("HVHOME", home.c_str(), 1);
        if (!ContextInitialize())
            return 2;
        const std::string pit = home + "/pit";
        mkdir(pit.c_str(), 0755);
        hv::ScopedObject<ListO> plugins(ListNewFromPool(PIT_PLUGIN_DETAILS_MAGIC, MemGetDefaultPoolId()));
        PitPluginDetailsO* plugin = nullptr;
        ObjCreate(&plugin, PitPluginDetailsO, PIT_PLUGIN_DETAILS_MAGIC, PIT_PLUGIN_DETAILS_FORMAT,
                  MemGetDefaultPoolId());
        plugin->id = 100;
        plugin->name = Dup("Files");
        ListAddLastItem(plugins.p, plugin);
        ObjRelease(&plugin);
        hv::ScopedObject<PitIconsAndMethodsO> table;
        ObjCreate(table.out(), PitIconsAndMethodsO, PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT,
                  MemGetDefaultPoolId());
        table.p->version = kVersion;
        table.p->iconRules = ListNewFromPool(PIT_ICON_RULE_MAGIC, MemGetDefaultPoolId());
        table.p->methodRules = ListNewFromPool(PIT_METHOD_RULE_EXT_MAGIC, MemGetDefaultPoolId());
        table.p->icons = ListNewFromPool(0, MemGetDefaultPoolId());
        table.p->helpFiles = ListNewFromPool(0, MemGetDefaultPoolId());
        PitIconRuleO* icon = nullptr;
        ObjCreate(&icon, PitIconRuleO, PIT_ICON_RULE_MAGIC, PIT_ICON_RULE_FORMAT, MemGetDefaultPoolId());
        icon->values[0] = 100;
        ListAddLastItem(table.p->iconRules, icon);
        ObjRelease(&icon);
        for (const Rule& r : rules) {
            PitMethodRuleExtO* rule = nullptr;
            ObjCreate(&rule, PitMethodRuleExtO, PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT,
                      MemGetDefaultPoolId());
            rule->nodeType = r.view;
            rule->qualifier1 = r.nodeType;
            rule->qualifier2 = rule->qualifier3 = rule->condition = -1;
            rule->label = Dup(r.label);
            rule->service = Dup(r.service);
            rule->action = r.action;
            rule->flags = r.flags;
            ListAddLastItem(table.p->methodRules, rule);
            ObjRelease(&rule);
        }
        if (!ObjSerializeToFile(plugins.p, (pit + "/InstalledPlugins").c_str()) ||
            !ObjSerializeToFile(table.p, (pit + "/IconsAndMethods").c_str()))
            return 3;
        hvtest::WriteFile(pit + "/version", std::to_string(kVersion) + "\n");
        return 0;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(60)) == 0;
}

} // namespace benchpit

#endif
