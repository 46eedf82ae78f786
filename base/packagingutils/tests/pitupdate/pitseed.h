/*
 * pitseed - plug-in information tables for the table update tool's tests: a described table
 * merged into a home's pit directory, the plug-in names of a table directory, and the tool
 * run from a shell. Object work runs in a forked child with HVHOME set, so the test process
 * never fixes a home of its own.
 */
#ifndef HV_PACKAGINGUTILS_TESTS_PITSEED_H
#define HV_PACKAGINGUTILS_TESTS_PITSEED_H

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpit.h"

namespace pitseed {

/* SeedTable - the package's table merged into the pit directory of the home */
inline bool SeedTable(const std::string& home, const hvpack::Package& package) {
    int pid = hvtest::StartChild([home, package] {
        setenv("HVHOME", home.c_str(), 1);
        if (!ContextInitialize())
            return 2;
        PitIconsAndMethodsO* table = nullptr;
        ListO* plugins = nullptr;
        if (!hvpack::BuildTable(package, &table, &plugins))
            return 3;
        int result = PitMerge(plugins, table) == 1 ? 0 : 4;
        ObjRelease(&table);
        ObjRelease(&plugins);
        return result;
    });
    return hvtest::WaitExit(pid) == 0;
}

/* PluginNames - the names in <dir>/InstalledPlugins, in order; "unreadable" when it is not */
inline std::vector<std::string> PluginNames(const std::string& dir) {
    const std::string out = dir + ".names";
    int pid = hvtest::StartChild([dir, out] {
        if (!ContextInitialize())
            return 2;
        void* list = nullptr;
        std::ofstream names(out, std::ios::trunc);
        if (!PlgInstallReadObjectFile(&list, (dir + "/InstalledPlugins").c_str(), LIST_MAGIC, LIST_FORMAT)) {
            names << "unreadable\n";
            return 0;
        }
        for (ListNodeO* n = static_cast<ListO*>(list)->first; n != nullptr; n = n->next)
            names << static_cast<PitPluginDetailsO*>(n->item)->name << "\n";
        ObjRelease(&list);
        return 0;
    });
    std::vector<std::string> result;
    if (hvtest::WaitExit(pid) != 0)
        return {"failed"};
    std::istringstream in(hvtest::ReadFile(out));
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    unlink(out.c_str());
    return result;
}

/* MethodServices - the service of each method rule of a cached PitMethods file, in order */
inline std::vector<std::string> MethodServices(const std::string& file) {
    const std::string out = file + ".services";
    int pid = hvtest::StartChild([file, out] {
        if (!ContextInitialize())
            return 2;
        void* list = nullptr;
        std::ofstream names(out, std::ios::trunc);
        if (!PlgInstallReadObjectFile(&list, file.c_str(), LIST_MAGIC, LIST_FORMAT)) {
            names << "unreadable\n";
            return 0;
        }
        for (ListNodeO* n = static_cast<ListO*>(list)->first; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, PIT_METHOD_RULE_EXT_MAGIC))
                names << static_cast<PitMethodRuleExtO*>(n->item)->service << "\n";
        ObjRelease(&list);
        return 0;
    });
    std::vector<std::string> result;
    if (hvtest::WaitExit(pid) != 0)
        return {"failed"};
    std::istringstream in(hvtest::ReadFile(out));
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    unlink(out.c_str());
    return result;
}

/* Shell - the tool run from /bin/sh with the arguments, in the home */
inline hvtest::RunResult Shell(const std::string& home, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-c", "exec \"$0\" \"$@\"", hvtest::BuiltProgram("hvpitupdate")};
    argv.insert(argv.end(), args.begin(), args.end());
    return hvtest::RunProgram("/bin/sh", argv, {{"HVHOME", home}});
}

} // namespace pitseed

#endif
