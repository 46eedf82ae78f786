/*
 * NAME
 *      guipit - the GUI's cache of each server's plug-in information table
 *
 * DESCRIPTION
 *      The cache lives below the home's gui/CachedPits; each server's directory is named by
 *      the server, which comes from a message, so the name is checked as a machine name
 *      before it becomes part of a path.
 */
#include "gui/guipit.h"

#include <string>

#include "core/list.h"
#include "core/objkinds.h"
#include "core/trace.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpit.h"

HV_TRACE_MODULE("GUIPIT")

namespace {

/* cachePath - gui/CachedPits/<server>/<file> below the home, or "" for an unsafe name */
std::string cachePath(const char* server, const char* file) {
    const std::string home = hv::HomeDir();
    if (home.empty() || server == nullptr || !PitClientNameIsSafe(server))
        return "";
    return home + "/gui/CachedPits/" + server + "/" + file;
}

} // namespace

extern "C" {

int32_t GuiPitHasClientPlugin(const char* server, int32_t nodeType) {
    const std::string path = cachePath(server, "PitMethods");
    if (path.empty()) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Faile to get pit path for plugin id check on '%s'",
                    server != nullptr ? server : "");
        return 0;
    }
    hv::ScopedObject<ListO> rules;
    if (!PlgInstallReadObjectFile(reinterpret_cast<void**>(rules.out()), path.c_str(), LIST_MAGIC,
                                  LIST_FORMAT)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to reconstruct PIT for plugin id check on '%s'", server);
        return 0;
    }
    for (ListNodeO* node = rules.p->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, PIT_METHOD_RULE_EXT_MAGIC) &&
            static_cast<PitMethodRuleExtO*>(node->item)->qualifier1 == nodeType)
            return 1;
    return 0;
}

} // extern "C"
