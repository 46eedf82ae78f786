/*
 * pitcachebench - the cached plug-in table of a server "srv" in a home of the benchmark's own:
 * 2,000 method rules over 20 node types (every other one for several nodes) and selections of
 * tree nodes of two of those types, for the benchmarks of the GUI's method look-ups.
 *
 *      pitcache::Home home("guimethods");      HVHOME, with gui/CachedPits/srv
 *      pitcache::WriteRules(home, 5);          PitMethods, and TimeStamp when a version is given
 *      ListO* selected = pitcache::Selection(100);
 */
#ifndef HV_BENCH_PITCACHEBENCH_H
#define HV_BENCH_PITCACHEBENCH_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "gui/guipit.h"
#include "gui/guitree.h"
#include "plugin/plgpit.h"

namespace pitcache {

template <typename T> T* make(uint32_t magic, const char* format) {
    return static_cast<T*>(ObjNewInternal(int32_t(sizeof(T)), magic, format, nullptr, MemGetDefaultPoolId()));
}

/* Home - a home below /tmp named after the benchmark, removed when the benchmark ends */
struct Home {
    std::string path;
    explicit Home(const std::string& name) {
        std::string pattern = "/tmp/hvbench-" + name + "-XXXXXX";
        path = mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp";
        setenv("HVHOME", path.c_str(), 1);
        ContextInitialize();
        for (const char* dir : {"/gui", "/gui/CachedPits", "/gui/CachedPits/srv"})
            mkdir((path + dir).c_str(), 0755);
    }
    ~Home() {
        std::error_code ignored;
        if (path != "/tmp")
            std::filesystem::remove_all(path, ignored);
    }
    std::string methods() const { return path + "/gui/CachedPits/srv/PitMethods"; }
};

/* WriteRules - the 2,000 rules as srv's PitMethods; the table's version too when above 0 */
inline void WriteRules(const Home& home, int version = 0) {
    ListO* rules = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t i = 0; i < 2000; ++i) {
        auto* r = make<PitMethodRuleExtO>(PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT);
        r->nodeType = -1;
        r->qualifier1 = 1000000 + i % 20;
        r->qualifier2 = -1;
        r->qualifier3 = -1;
        r->condition = -1;
        r->label = StrDuplicateIntoPool(("Method " + std::to_string(i)).c_str(), MemGetDefaultPoolId());
        r->service = StrDuplicateIntoPool("Files", MemGetDefaultPoolId());
        r->action = i;
        r->flags = i % 2 == 0 ? 2 : 0;
        ListAddLastItem(rules, r);
        ObjRelease(&r);
    }
    ObjSerializeToFile(rules, home.methods().c_str());
    ObjRelease(&rules);
    if (version <= 0)
        return;
    FILE* stamp = fopen((home.path + "/gui/CachedPits/srv/TimeStamp").c_str(), "w");
    if (stamp != nullptr) {
        fprintf(stamp, "%d\n", version);
        fclose(stamp);
    }
}

/* Selection - that many selected nodes of two node types: each rule of them matches half */
inline ListO* Selection(int32_t nodes) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t i = 0; i < nodes; ++i) {
        auto* info = make<GuiSelectedNodeInfoO>(GUI_SELECTED_NODE_INFO_MAGIC, GUI_SELECTED_NODE_INFO_FORMAT);
        info->data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
        info->data->view.value = 1000000 + i % 2;
        ListAddLastItem(list, info);
        ObjRelease(&info);
    }
    return list;
}

} // namespace pitcache

#endif
