/*
 * orderhook - the common frame of the test builds of the media manager that an operator's
 * orders drive (hvmedmgr_driven, hvmedmgr_acsls): a file of the home by name, the new lines
 * of "orders" served once each (those refused noted in "orders.refused"), "medstate"
 * rewritten whole, the library's own MedMgrReadConfig behind the stand-in, and the main.
 * One executable includes it once: the count of orders served is its own.
 */
#ifndef HV_MEDMGR_TESTS_ORDERHOOK_H
#define HV_MEDMGR_TESTS_ORDERHOOK_H

#include <dlfcn.h>
#include <stdio.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "medmgr.h"

namespace orderhook {

/* homeFile - the path of a file of the home */
inline std::string homeFile(const char* name) {
    char* file = PathHomeBuild(name, nullptr);
    std::string path = file != nullptr ? file : name;
    if (file != nullptr)
        MemFree(&file);
    return path;
}

/* serveOrders - each line of "orders" not served before, to serve; a line it cannot serve
 * is appended to "orders.refused" */
inline void serveOrders(const std::function<bool(const std::string&)>& serve) {
    static size_t done = 0;
    std::ifstream in(homeFile("orders"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (; done < lines.size(); ++done)
        if (!serve(lines[done])) {
            std::ofstream refused(homeFile("orders.refused"), std::ios::app);
            refused << lines[done] << "\n";
        }
}

/* writeState - "medstate" rewritten whole, so that a reader never sees half of it */
inline void writeState(const std::string& text) {
    std::string path = homeFile("medstate");
    {
        std::ofstream out(path + ".new", std::ios::trunc);
        out << text;
    }
    rename((path + ".new").c_str(), path.c_str());
}

/* readConfig - the library's own MedMgrReadConfig, which the executable's stands in front of */
inline void readConfig() {
    using Real = void (*)(void);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "MedMgrReadConfig"));
    if (real != nullptr)
        real();
}

/* run - the media manager's main loop, then its clean-up */
inline int run(int argc, char** argv) {
    ContextInitialize();
    int status = MedMgrMain(argc, argv);
    if (status != 0)
        return status;
    ProcCleanup(0);
    return 0;
}

} // namespace orderhook

#endif
