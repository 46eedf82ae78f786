/*
 * pathint - inside the plug-in library: one name appended to a LIST of PATH_COMPONENT, for the
 * units that split names read from media into their parent paths.
 */
#ifndef HV_PLUGIN_PATHINT_H
#define HV_PLUGIN_PATHINT_H

#include <string>

#include "core/list.h"
#include "core/objbase.h"
#include "plugin/plgpath.h"

namespace hvplugin {

/* appendComponent - a new PATH_COMPONENT of the name at the end of the list */
inline bool appendComponent(ListO* list, const std::string& name) {
    PathComponentO* component = nullptr;
    if (!PathComponentCreate(&component, name.c_str(), 0))
        return false;
    int32_t added = ListAddLastItem(list, component);
    ObjRelease(&component);
    return added == 1;
}

} // namespace hvplugin

#endif
