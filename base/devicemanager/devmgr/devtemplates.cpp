/*
 * devtemplates - the process-wide cache of device template lists, one entry per interface
 * type, filled on first use and never emptied.
 */
#include "devtemplates.h"

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/tracemodule.h"
#include "plugin/plgdevices.h"

// Looks the type up in a list of entries and, on a miss, builds an entry, has it filled and
// appends it, so that later calls for that type return the same list pointer.
HV_TRACE_MODULE("DEVTEMPLATES")

namespace {

ListO* gCache = nullptr;

} // namespace

extern "C" ListO* DevTemplatesGetList(int32_t type) {
    if (gCache == nullptr &&
        ListCreateFromPool(&gCache, DEVMGR_TYPED_TEMPLATE_MAGIC, MemGetDefaultPoolId()) != 1)
        return nullptr;
    for (ListNodeO* node = gCache->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<DevMgrTypedTemplateO*>(node->item);
        if (entry->lType == type) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Use existing template list");
            return entry->oTemplates;
        }
    }
    DevMgrTypedTemplateO* entry = nullptr;
    if (ObjCreate(&entry, DevMgrTypedTemplateO, DEVMGR_TYPED_TEMPLATE_MAGIC, DEVMGR_TYPED_TEMPLATE_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return nullptr;
    entry->lType = type;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get a template list for type %ld", long(type));
    // The fetch runs before the append, and a failed fetch skips the append, so the cache never
    // takes in an entry whose fetch failed.
    if (DevicesGetTemplates(&entry->oTemplates, type) != 1 || ListAddLastItem(gCache, entry) != 1) {
        ObjRelease(&entry);
        return nullptr;
    }
    // Read out while this function still has its own reference to the entry; the local is not used
    // once it is released.
    ListO* templates = entry->oTemplates;
    ObjRelease(&entry); /* the cache holds it now */
    return templates;
}
