/*
 * NAME
 *      corevcedit - the server's side of a virtual client once it exists: its removal and
 *      the real client it runs on
 *
 * SYNOPSIS
 *      void CoreRemoveClusteredClient(CoreDoActionO* action);
 *      void CoreShowRealMachine(MsgMessageO* message, CoreDoActionO* action);
 *
 * DESCRIPTION
 *      Removal (action 23) takes the virtual client out of the client list, deletes its
 *      configuration and plug-in tables (config/vmachines/<name>, pit/vmachines/<name>),
 *      asks the local network manager to forget it (1316; its answer is handled as for any
 *      machine), deletes its entry of config/vmachines.cfg and raises "Virtual Client
 *      Removed". A step that fails is traced and the others still run. The packages on its
 *      real clients stay.
 *
 *      Safe form: both actions act only on a name recorded in config/vmachines.cfg
 *      (VAppExists) that may name a virtual client (PitClientNameIsSafe); any other name
 *      changes nothing. The directories are deleted only when they are real directories
 *      (a link in their place is left alone), and the deletion never follows a link.
 *
 * DIAGNOSTICS
 *      Traced under "COREPLG".
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "coreplg.h"
#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/vapp.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpit.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

HV_TRACE_MODULE("COREPLG")

namespace {

constexpr int32_t kNetworkManager = 3;

int32_t sendToGui(int32_t type, void* body) {
    MsgAddressO* gui = CoreGlobal().gui;
    return gui != nullptr ? MsgSendObject(gui, type, body) : 0;
}

/* virtualName - the node's name when it names a recorded virtual client, else null */
const char* virtualName(CoreDoActionO* action) {
    const char* name = CoreNodeName(action->node);
    if (name == nullptr || !PitClientNameIsSafe(name) || !VAppExists(name)) {
        ModuleTrace(860, 0, TRACE_ALWAYS, "'%s' is not a virtual client", name != nullptr ? name : "(null)");
        return nullptr;
    }
    return name;
}

/* removeDirectory - the directory of the home, when it is one; a link is left alone */
void removeDirectory(const std::string& relative, const char* failure) {
    const char* home = getenv("HVHOME");
    std::string path = std::string(home != nullptr ? home : ".") + "/" + relative;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode) || !PathRemoveDirectory(path.c_str()))
        ModuleTrace(861, 0, TRACE_ALWAYS, failure, path.c_str());
}

void raiseRemoved(const std::string& name, int32_t version) {
    std::string text = std::string(CoreText("Virtual Client '", 2595)) + name +
                       CoreText("' has been removed as a client of server ", 2596) + CoreLocalName() + "'";
    hv::ScopedObject<AudEventMsgO> said;
    hv::ScopedObject<CoreClientEventDetailsO> details;
    if (!AudCreateEventMsg(said.out(), text.c_str()) ||
        !ObjCreate(details.out(), CoreClientEventDetailsO, CORE_CLIENT_EVENT_DETAILS_MAGIC,
                   CORE_CLIENT_EVENT_DETAILS_FORMAT, MemGetDefaultPoolId()))
        return;
    details.p->client = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    details.p->value = version;
    AudRaiseEventVa("Virtual Client Removed", "Machines", 0, 0, nullptr, said.p, details.p, nullptr);
}

} // namespace

extern "C" {

void CoreRemoveClusteredClient(CoreDoActionO* action) {
    const char* found = virtualName(action);
    if (found == nullptr) {
        char text[1024];
        const char* name = CoreNodeName(action->node);
        snprintf(text, sizeof text, "%s \"%s\"", CoreText("Failed to remove client", 2620),
                 name != nullptr ? name : "");
        CoreSendErrorToGui(text);
        return;
    }
    std::string name = found; /* the node goes with the action; the name is needed after */
    int32_t version = 0;
    MachInfoGetHVVersion(&version, name.c_str());

    hv::ScopedObject<ListO> clients;
    if (CfgGetClientList(clients.out()) && clients.p != nullptr) {
        for (ListNodeO* n = clients.p->first; n != nullptr; n = n->next) {
            const char* item = ObjGetString(n->item);
            if (item != nullptr && StrCompareNoCase(item, name.c_str()) == 0) {
                ListRemoveItem(n);
                if (!CfgSaveClientList(clients.p))
                    ModuleTrace(862, 0, TRACE_ALWAYS, "Failed to save the client list");
                break;
            }
        }
    }
    removeDirectory("config/vmachines/" + name, "Failed to delete clustered client config dir %s");
    removeDirectory("pit/vmachines/" + name, "Failed to delete clustered client pit dir %s");

    hv::ScopedObject<MsgAddressO> manager;
    hv::ScopedObject<ObjStringO> body(ObjStringNew(name.c_str()));
    if (!MsgCreateAddress(manager.out(), CoreLocalName(), kNetworkManager) ||
        MsgSendObject(manager.p, NMGR_MACHINE_REMOVE_REQUEST_MSG, body.p) != 1)
        ModuleTrace(863, 0, TRACE_ALWAYS, "Failed to ask the network manager to remove %s", name.c_str());
    if (!VAppDelete(name.c_str()))
        ModuleTrace(864, 0, TRACE_ALWAYS, "Failed to delete %s from the virtual machines file", name.c_str());
    raiseRemoved(name, version);
}

void CoreShowRealMachine(MsgMessageO* message, CoreDoActionO* action) {
    const char* node = CoreNodeName(action->node);
    std::string name = node != nullptr ? node : "";
    hv::PoolString real;
    if (virtualName(action) == nullptr || !MachInfoGetRealMachine(real.out(), name.c_str()) ||
        real.p == nullptr) {
        std::string text =
            std::string(CoreText("Unable to establish current real machine for Virtual Client ", 2600)) +
            "'" + name + "'" + ".";
        PlgSendErrorReply(message, text.c_str());
        return;
    }
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    std::string text = std::string(CoreText("Virtual Client ", 2597)) + "'" + name + "'" +
                       CoreText(" is running on Real Client ", 2598) + "'" + real.p + "'" + ".";
    int32_t grid = -1, ok = -1;
    PlgCreateRowColMgr(screen.p, &grid, 0, 1, 0);
    PlgCreateLabel(screen.p, nullptr, grid, text.c_str());
    PlgCreatePushButton(screen.p, &ok, 0, CoreText("OK", 2599));
    PlgAddAction(screen.p, ok, 0, PLG_ACTION_CLOSE);
    sendToGui(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

} // extern "C"
