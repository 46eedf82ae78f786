/*
 * NAME
 *      vapp - virtual applications (clustered clients) kept in vmachines.cfg
 *
 * SYNOPSIS
 *      VAppNew, VAppAddNewEntry, VAppAddNewEntryFromVAppO, VAppDelete
 *      VAppExists, VAppFromVMachineFile, VAppObjectFromStanza, VAppGetVAppList
 *      VAppGetVAppsByPluginId, VAppGetVAppCountByPluginId
 *      VAppGetRealClientCount, VAppGetRealClientCountFromVAppName
 *      VAppRealClientIsMember, VAppRealClientIsMemberFromVAppName
 *
 * DESCRIPTION
 *      The file <home>/config/vmachines.cfg is shared by every process of the machine and
 *      reached only through the stanza file layer, under its locks: an entry is appended
 *      in one write (shared ".lck" lock plus an exclusive lock on the file), a delete is a
 *      safe rewrite under the exclusive lock. A failed write therefore leaves the file as
 *      it was.
 *
 *      VAppNew writes the entry first and makes the object only when the write succeeded,
 *      so no object exists for an application the file does not know.
 *
 *      A VAPP object owns its strings and one reference to each of its lists. The clients
 *      list is a LIST of OBJ_STRING; an object read from a stanza without a Clients key is
 *      never made.
 *
 * DIAGNOSTICS
 *      Every failure is a 0 result (null from VAppNew) with a trace at level ALWAYS; an
 *      argument that is an object of another kind is traced and followed by ProcCrash(0).
 */
#include <string.h>

#include "core/vapp.h"

#include "core/cfglocal.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("VAPP")

namespace {

constexpr int32_t kStanzaKeys = 6;

const char kPlugin[] = "Plugin";
const char kNetwork[] = "Network";
const char kType[] = "Type";
const char kClients[] = "Clients";
const char kFailedClients[] = "Failed Clients";
const char kPluginId[] = "Plugin Id";

using hv::PoolString;
using Stanza = hv::ScopedStanza;
template <typename T> using Object = hv::ScopedObject<T>;

using hv::orNull;

bool isList(const void* object) {
    return object != nullptr && ObjCheckType(object, LIST_MAGIC);
}

int32_t itemCount(const ListO* list) {
    return isList(list) ? list->count : 0;
}

/* A non-null argument of another kind is a caller's fault. */
bool isVApp(const VAppO* vapp, const char* caller) {
    if (vapp == nullptr)
        return false;
    if (!ObjCheckType(vapp, VAPP_MAGIC)) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "%s: argument %p is not a VAPP object", caller,
                    static_cast<const void*>(vapp));
        ProcCrash(0);
        return false;
    }
    return true;
}

/* The arguments every entry needs. */
bool entryArgumentsValid(const char* name, const char* pluginName, const char* networkAddress,
                         ListO* clients) {
    return name != nullptr && pluginName != nullptr && networkAddress != nullptr && itemCount(clients) >= 1;
}

bool buildStanza(StnzT** out, const char* name, const char* pluginName, const char* networkAddress,
                 int32_t type, ListO* clients, ListO* failedClients, int32_t pluginId) {
    if (!StnzCreate(out, nullptr, name, kStanzaKeys))
        return false;
    return StnzSetKeywordFromString(out, kPlugin, pluginName, 1) &&
           StnzSetKeywordFromString(out, kNetwork, networkAddress, 1) &&
           StnzSetKeywordFromInteger(out, kType, type, 1) &&
           StnzSetKeywordFromValueList(out, kClients, clients, 1) &&
           (failedClients == nullptr || StnzSetKeywordFromValueList(out, kFailedClients, failedClients, 1)) &&
           StnzSetKeywordFromInteger(out, kPluginId, pluginId, 1);
}

bool appendStanza(const StnzT* stanza) {
    PoolString path{CfgLocalBuildPath(VAPP_FILE)};
    StnzFileO* cursor = nullptr;
    if (path.p == nullptr || !StnzOpenFile(&cursor, path.p, STNZ_FILE_MODE_APPEND)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to open stanza file %s", orNull(path.p));
        return false;
    }
    bool written = StnzFileWriteStanza(cursor, stanza) != 0;
    if (!written)
        ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to write vmachine stanza");
    if (!StnzCloseFile(&cursor))
        written = false;
    return written;
}

/* Appends every application of the list whose plug-in id matches to *out (made on the first). */
bool selectByPluginId(ListO** out, ListO* all, int32_t pluginId) {
    bool ok = true;
    for (ListNodeO* node = all->first; node != nullptr && ok; node = node->next) {
        const VAppO* vapp = static_cast<const VAppO*>(node->item);
        if (vapp == nullptr || vapp->pluginId != pluginId)
            continue;
        ModuleTrace(4, 0, TRACE_VERBOSE, "Virtual app %s matches plugin id %ld.", orNull(vapp->name),
                    long(pluginId));
        if (*out == nullptr)
            *out = ListNewFromPool(VAPP_MAGIC, MemGetDefaultPoolId());
        ok = *out != nullptr && ListAddLastItem(*out, node->item);
    }
    return ok;
}

} // namespace

extern "C" {

/* ===== Writing and removing entries ===== */

/* VAppAddNewEntry - appends the application's stanza to vmachines.cfg */
int32_t VAppAddNewEntry(const char* name, const char* pluginName, const char* networkAddress, int32_t type,
                        ListO* clients, ListO* failedClients, int32_t pluginId) {
    bool ok = entryArgumentsValid(name, pluginName, networkAddress, clients);
    if (ok) {
        ModuleTrace(
            5, 0, TRACE_LIBVERBOSE,
            "VAppAddNewEntry, args: VAppName: %s, Plugin Name: %s, IP Address: %s, Clientlist entries: %ld",
            name, pluginName, networkAddress, long(itemCount(clients)));
        Stanza stanza;
        ok = buildStanza(&stanza.p, name, pluginName, networkAddress, type, clients, failedClients,
                         pluginId) &&
             appendStanza(stanza.p);
    }
    if (!ok)
        ModuleTrace(6, 1, TRACE_ALWAYS, "VAppAddNewEntry failed");
    return ok ? 1 : 0;
}

/* VAppNew - writes the entry, then makes its object */
VAppO* VAppNew(const char* name, const char* pluginName, const char* networkAddress, int32_t type,
               ListO* clients, ListO* failedClients, int32_t pluginId) {
    VAppO* vapp = nullptr;
    if (entryArgumentsValid(name, pluginName, networkAddress, clients) &&
        VAppAddNewEntry(name, pluginName, networkAddress, type, clients, failedClients, pluginId) &&
        ObjCreate(&vapp, VAppO, VAPP_MAGIC, VAPP_FORMAT, MemGetDefaultPoolId())) {
        const MemPoolId pool = MemGetDefaultPoolId();
        vapp->name = StrDuplicateIntoPool(name, pool);
        vapp->type = type;
        vapp->networkAddress = StrDuplicateIntoPool(networkAddress, pool);
        vapp->pluginName = StrDuplicateIntoPool(pluginName, pool);
        vapp->pluginId = pluginId;
        ObjIncRefCount(clients);
        vapp->clients = clients;
        if (failedClients != nullptr) {
            ObjIncRefCount(failedClients);
            vapp->failedClients = failedClients;
        }
    }
    if (vapp == nullptr)
        ModuleTrace(7, 1, TRACE_ALWAYS, "VAppNew failed");
    return vapp;
}

/* VAppAddNewEntryFromVAppO - the object's fields as a new entry */
int32_t VAppAddNewEntryFromVAppO(const VAppO* vapp) {
    int32_t ok = isVApp(vapp, "VAppAddNewEntryFromVAppO") &&
                 VAppAddNewEntry(vapp->name, vapp->pluginName, vapp->networkAddress, vapp->type,
                                 vapp->clients, vapp->failedClients, vapp->pluginId);
    if (!ok)
        ModuleTrace(8, 1, TRACE_ALWAYS, "VAppAddNewEntryFromVAppO failed");
    return ok;
}

/* VAppDelete - removes every stanza of the name */
int32_t VAppDelete(const char* name) {
    PoolString path{CfgLocalBuildPath(VAPP_FILE)};
    StnzFileO* cursor = nullptr;
    int32_t ok = 0;
    if (name != nullptr && path.p != nullptr && StnzOpenFile(&cursor, path.p, STNZ_FILE_MODE_UPDATE)) {
        ok = StnzFileRemoveStanza(cursor, nullptr, name);
        if (!StnzCloseFile(&cursor))
            ok = 0;
    }
    if (!ok)
        ModuleTrace(9, 1, TRACE_ALWAYS, "VAppDelete failed");
    return ok;
}

/* VAppReplaceEntryFromVAppO - the object's entry in place of its name's, one safe rewrite */
int32_t VAppReplaceEntryFromVAppO(const VAppO* vapp) {
    int32_t ok = 0;
    Stanza stanza;
    PoolString path{CfgLocalBuildPath(VAPP_FILE)};
    StnzFileO* cursor = nullptr;
    if (isVApp(vapp, "VAppReplaceEntryFromVAppO") &&
        entryArgumentsValid(vapp->name, vapp->pluginName, vapp->networkAddress, vapp->clients) &&
        buildStanza(&stanza.p, vapp->name, vapp->pluginName, vapp->networkAddress, vapp->type, vapp->clients,
                    vapp->failedClients, vapp->pluginId) &&
        path.p != nullptr && StnzOpenFile(&cursor, path.p, STNZ_FILE_MODE_UPDATE)) {
        ok = StnzFileReplaceStanza(cursor, stanza.p);
        if (!StnzCloseFile(&cursor))
            ok = 0;
    }
    if (!ok)
        ModuleTrace(21, 1, TRACE_ALWAYS, "VAppReplaceEntryFromVAppO failed");
    return ok;
}

/* ===== Reading ===== */

/* VAppExists - vmachines.cfg holds a stanza of the name */
int32_t VAppExists(const char* name) {
    Stanza stanza;
    if (name != nullptr && CfgLocalGetStanza(&stanza.p, VAPP_FILE, name, "config") && stanza.p != nullptr)
        return 1;
    ModuleTrace(10, 0, TRACE_ALWAYS, "VAppExists, failed to find vmachine %s", orNull(name));
    return 0;
}

/* VAppObjectFromStanza - a VAPP object from a stanza of vmachines.cfg */
int32_t VAppObjectFromStanza(VAppO** out, const StnzT* stanza) {
    Object<VAppO> vapp;
    Object<ListO> clients;
    bool ok = out != nullptr && stanza != nullptr && stanza->title != nullptr &&
              StnzGetValueList(stanza, kClients, &clients.p) && clients.p != nullptr &&
              ObjCreate(&vapp.p, VAppO, VAPP_MAGIC, VAPP_FORMAT, MemGetDefaultPoolId());
    if (ok) {
        vapp.p->name = StrDuplicateIntoPool(stanza->title, MemGetDefaultPoolId());
        StnzGetString(stanza, kPlugin, nullptr, &vapp.p->pluginName);
        StnzGetString(stanza, kNetwork, nullptr, &vapp.p->networkAddress);
        StnzGetInteger(stanza, kType, 0, &vapp.p->type);
        StnzGetInteger(stanza, kPluginId, 0, &vapp.p->pluginId);
        vapp.p->clients = clients.p;
        clients.p = nullptr;
        StnzKeyT* failed = nullptr;
        if (StnzGetKey(&failed, stanza, kFailedClients) && failed != nullptr)
            ok = StnzKeyGetValueList(failed, &vapp.p->failedClients) != 0;
    }
    if (!ok) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "VAppObjectFromStanza failed");
        return 0;
    }
    *out = vapp.p;
    vapp.p = nullptr;
    return 1;
}

/* VAppFromVMachineFile - the first application of the name */
int32_t VAppFromVMachineFile(VAppO** out, const char* name) {
    Stanza stanza;
    int32_t ok = out != nullptr && name != nullptr &&
                 CfgLocalGetStanza(&stanza.p, VAPP_FILE, name, "config") && stanza.p != nullptr &&
                 VAppObjectFromStanza(out, stanza.p);
    if (!ok)
        ModuleTrace(12, 1, TRACE_ALWAYS, "VAppFromVMachineFile failed");
    return ok;
}

/* VAppGetVAppList - every application of the file, appended to *out in file order */
int32_t VAppGetVAppList(ListO** out) {
    PoolString path{CfgLocalBuildPath(VAPP_FILE)};
    bool ok = out != nullptr && path.p != nullptr;
    if (ok && !FileExists(path.p)) {
        ModuleTrace(13, 0, TRACE_LIBVERBOSE, "VMachines file %s not found", path.p);
        ok = false;
    }
    Object<ListO> stanzas;
    if (ok && !StnzLoadStanzaListFromFile(&stanzas.p, path.p)) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Failed to load stanza list from file %s", path.p);
        ok = false;
    }
    for (ListNodeO* node = ok ? stanzas.p->first : nullptr; node != nullptr; node = node->next) {
        VAppO* vapp = nullptr;
        if (!VAppObjectFromStanza(&vapp, ObjGetStanza(node->item))) {
            ModuleTrace(15, 1, TRACE_ALWAYS, "Failed to get VAppO object from stanza");
            ok = false;
            continue;
        }
        if (*out == nullptr)
            *out = ListNewFromPool(VAPP_MAGIC, MemGetDefaultPoolId());
        if (*out == nullptr || !ListPushLastItem(*out, &vapp)) {
            ObjRelease(&vapp);
            ok = false;
        }
    }
    if (!ok)
        ModuleTrace(16, 1, TRACE_ALWAYS, "VAppGetVAppList failed");
    return ok ? 1 : 0;
}

/* VAppGetVAppsByPluginId - the applications that the plug-in backs up */
int32_t VAppGetVAppsByPluginId(ListO** out, int32_t pluginId) {
    Object<ListO> all;
    Object<ListO> selected;
    if (out != nullptr && VAppGetVAppList(&all.p) && all.p != nullptr &&
        selectByPluginId(&selected.p, all.p, pluginId) && itemCount(selected.p) > 0) {
        if (*out == nullptr) {
            *out = selected.p;
            selected.p = nullptr;
            return 1;
        }
        if (ListAppend(*out, selected.p))
            return 1;
    }
    ModuleTrace(17, 0, TRACE_ALWAYS, "Unable to get and VApps for plugin id %ld.", long(pluginId));
    return 0;
}

/* VAppGetVAppCountByPluginId - how many applications the plug-in backs up */
int32_t VAppGetVAppCountByPluginId(int32_t pluginId) {
    Object<ListO> selected;
    if (!VAppGetVAppsByPluginId(&selected.p, pluginId))
        return 0;
    return itemCount(selected.p);
}

/* ===== Real clients ===== */

/* VAppGetRealClientCount - the number of real clients of the application */
int32_t VAppGetRealClientCount(const VAppO* vapp) {
    return isVApp(vapp, "VAppGetRealClientCount") ? itemCount(vapp->clients) : 0;
}

/* VAppGetRealClientCountFromVAppName - the same for the named application */
int32_t VAppGetRealClientCountFromVAppName(const char* name) {
    Object<VAppO> vapp;
    if (!VAppFromVMachineFile(&vapp.p, name))
        return 0;
    return VAppGetRealClientCount(vapp.p);
}

/* VAppRealClientIsMember - the machine is one of the application's real clients */
int32_t VAppRealClientIsMember(const VAppO* vapp, const char* machine) {
    if (machine == nullptr || !isVApp(vapp, "VAppRealClientIsMember")) {
        ModuleTrace(18, 1, TRACE_ALWAYS, "VAppRealClientIsMember, invalid args");
        return 0;
    }
    if (itemCount(vapp->clients) == 0) {
        ModuleTrace(19, 1, TRACE_ALWAYS, "Error. Virtual App %s has no associated real clients.",
                    orNull(vapp->name));
        return 0;
    }
    for (ListNodeO* node = vapp->clients->first; node != nullptr; node = node->next) {
        const char* client = ObjGetString(node->item);
        if (client != nullptr && StrCompareNoCase(client, machine) == 0) {
            ModuleTrace(20, 0, TRACE_VERBOSE, "real client %s is a member of virtual client %s", machine,
                        orNull(vapp->name));
            return 1;
        }
    }
    return 0;
}

/* VAppRealClientIsMemberFromVAppName - the same for the named application */
int32_t VAppRealClientIsMemberFromVAppName(const char* name, const char* machine) {
    Object<VAppO> vapp;
    if (!VAppFromVMachineFile(&vapp.p, name))
        return 0;
    return VAppRealClientIsMember(vapp.p, machine);
}

} // extern "C"
