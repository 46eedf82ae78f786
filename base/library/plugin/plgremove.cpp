/*
 * NAME
 *      plgremove - the installed-software register: reading it, recording an install, and
 *      removing an installed package
 *
 * DESCRIPTION
 *      The register (install/modules under the database directory) is read and rewritten
 *      whole; every rewrite is a safe rewrite. Recording an entry never writes a new list
 *      over a register that exists but cannot be read: the entries it holds would be lost.
 *      A removable path taken from the register is deleted only when it is a run of leaf
 *      names, so a damaged or forged register cannot reach outside the home directory.
 *
 * DIAGNOSTICS
 *      Traced under "INSTAL". Removal traces each item that fails and goes on.
 */
#include "plugin/plgremove.h"

#include <string.h>

#include <string>

#include "core/cfg.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgcfgmerge.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpit.h"

HV_TRACE_MODULE("INSTAL")

namespace {

using hv::PoolString;
using hv::ScopedObject;

std::string databaseDir() {
    std::string dflt = hv::HomeDir() + "/db";
    char* configured = nullptr;
    CfgGetString(&configured, "configure.cfg", "Directories", "database", dflt.c_str());
    std::string dir = configured != nullptr && configured[0] != '\0' ? configured : dflt;
    MemFree(&configured);
    return dir;
}

bool makeDir(const std::string& path) {
    return FileIsDir(path.c_str()) || PathCreateDirectory(path.c_str()) == 1 || FileIsDir(path.c_str());
}

bool isEntry(const void* item) {
    return PlgInstallHasShape(item, INSTALLED_SOFTWARE_EXT_MAGIC, INSTALLED_SOFTWARE_EXT_FORMAT) == 1;
}

int32_t countOf(ListO* list) {
    return ObjCheckType(list, LIST_MAGIC) ? list->count : 0;
}

void removeFiles(ListO* files) {
    std::string home = hv::HomeDir();
    for (ListNodeO* node = ObjCheckType(files, LIST_MAGIC) ? files->first : nullptr; node != nullptr;
         node = node->next) {
        auto* path = static_cast<ObjStringO*>(node->item);
        if (!ObjCheckType(path, OBJ_STRING_MAGIC) || !PlgInstallRelativePathIsSafe(path->text)) {
            ModuleTrace(1, 1, TRACE_ALWAYS, "Refused to remove '%s': not a path below the home directory",
                        ObjCheckType(path, OBJ_STRING_MAGIC) ? hv::orNull(path->text) : "(bad)");
            continue;
        }
        std::string full = home + "/" + path->text;
        if (!FileDelete(full.c_str()))
            ModuleTrace(2, 1, TRACE_NORMAL, "Failed to remove '%s'", full.c_str());
    }
}

void removeMapFiles(ListO* extensions) {
    auto* maps = static_cast<MapFileListO*>(
        PlgInstallExtension(extensions, MAP_FILE_LIST_MAGIC, MAP_FILE_LIST_FORMAT));
    if (maps == nullptr || !ObjCheckType(maps->names, LIST_MAGIC)) {
        ModuleTrace(3, 0, TRACE_LIBNORMAL, "no map file extension list");
        return;
    }
    std::string dir = hv::HomeDir() + "/config/map/";
    for (ListNodeO* node = maps->names->first; node != nullptr; node = node->next) {
        auto* name = static_cast<ObjStringO*>(node->item);
        if (!ObjCheckType(name, OBJ_STRING_MAGIC) || !PlgInstallLeafNameIsSafe(name->text))
            continue;
        ModuleTrace(4, 0, TRACE_LIBNORMAL, "Removing map file %s", name->text);
        std::string path = dir + name->text;
        if (!FileExists(path.c_str()))
            ModuleTrace(5, 0, TRACE_LIBNORMAL, "Attempt to remove non existant map file");
        else if (FileDelete(path.c_str()))
            ModuleTrace(6, 0, TRACE_LIBNORMAL, "Map file %s removed.", name->text);
        else
            ModuleTrace(7, 1, TRACE_ALWAYS, "Failed to delete map file %s", name->text);
    }
}

} // namespace

extern "C" {

char* PlgInstallRegisterPath(void) {
    std::string dir = databaseDir();
    if (dir.empty())
        return nullptr;
    return StrDuplicateIntoPool((dir + "/install/modules").c_str(), MemGetDefaultPoolId());
}

int32_t PlgInstallGetSoftwareList(ListO** out) {
    if (out == nullptr)
        return 0;
    PoolString path(PlgInstallRegisterPath());
    return path.p != nullptr &&
                   PlgInstallReadObjectFile(reinterpret_cast<void**>(out), path.p, LIST_MAGIC, LIST_FORMAT)
               ? 1
               : 0;
}

int32_t PlgInstallRecordSoftware(InstalledSoftwareExtO* entry) {
    if (!isEntry(entry))
        return 0;
    PoolString path(PlgInstallRegisterPath());
    if (path.p == nullptr)
        return 0;
    ScopedObject<ListO> list;
    if (!FileExists(path.p)) {
        std::string db = databaseDir();
        if (!makeDir(db) || !makeDir(db + "/install") ||
            !ListCreateFromPool(list.out(), INSTALLED_SOFTWARE_EXT_MAGIC, MemGetDefaultPoolId()))
            return 0;
    } else if (!PlgInstallGetSoftwareList(list.out())) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Failed to read '%s': the register is left as it is", path.p);
        return 0;
    }
    ModuleTrace(11, 0, TRACE_LIBNORMAL, "This module contains %ld removable files & %ld removable stanzas",
                long(countOf(entry->files)), long(countOf(entry->configFiles)));
    for (ListNodeO* node = list.p->first; node != nullptr; node = node->next) {
        auto* old = static_cast<InstalledSoftwareExtO*>(node->item);
        if (isEntry(old) && strcmp(hv::orNull(old->name), hv::orNull(entry->name)) == 0 &&
            strcmp(hv::orNull(old->identifier), hv::orNull(entry->identifier)) == 0) {
            ListRemoveItem(node);
            break;
        }
    }
    if (ListAddLastItem(list.p, entry) != 1 || !PlgInstallSafeWriteObject(path.p, list.p)) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Failed to write '%s'", path.p);
        return 0;
    }
    ModuleTrace(13, 0, TRACE_LIBNORMAL, "Updated '%s' - now contains %ld items", path.p, long(list.p->count));
    return 1;
}

int32_t PlgInstallRemovePlugin(ListNodeO* node) {
    if (node == nullptr || !isEntry(node->item) || !ObjCheckType(node->list, LIST_MAGIC))
        return 0;
    PoolString path(PlgInstallRegisterPath());
    if (path.p == nullptr)
        return 0;
    auto* entry = static_cast<InstalledSoftwareExtO*>(node->item);
    ListO* list = node->list;
    if (ObjCheckType(entry->programs, LIST_MAGIC)) {
        ListWalk(entry->programs, PlgInstallRemoveTraceLevelStanza, nullptr);
        ListWalk(entry->programs, PlgInstallRemoveProgramStanza, nullptr);
    }
    for (ListNodeO* id = ObjCheckType(entry->pluginIds, LIST_MAGIC) ? entry->pluginIds->first : nullptr;
         id != nullptr; id = id->next)
        if (ObjCheckType(id->item, OBJ_INTEGER_MAGIC) && !PitRemovePlugin(ObjGetInteger(id->item)))
            ModuleTrace(20, 1, TRACE_NORMAL, "Failed to remove plug-in %ld from the pit",
                        long(ObjGetInteger(id->item)));
    removeFiles(entry->files);
    if (ObjCheckType(entry->configFiles, LIST_MAGIC))
        ListWalk(entry->configFiles, PlgInstallRemoveStanzaValues, nullptr);
    removeMapFiles(entry->extensions);
    ListRemoveItem(node);
    if (!PlgInstallSafeWriteObject(path.p, list)) {
        ModuleTrace(21, 1, TRACE_ALWAYS, "Failed to write '%s'", path.p);
        return 0;
    }
    return 1;
}

} // extern "C"
