/*
 * NAME
 *      coremachines - adding and removing the clients of this server, the GUI's list of
 *      controlled servers, forgetting and finding machines
 *
 * SYNOPSIS
 *      int32_t CoreAddClient(const char* name, ListO* groups, int32_t virtualClient);
 *      int32_t CoreAddClientHandler(MsgMessageO* message, void* cookie);
 *      void CoreRemoveClient(MsgMessageO* message, CoreDoActionO* action, int32_t force);
 *      ... and the handlers of 2125, 2127, 2176, 2150, 2123 and their answers.
 *
 * DESCRIPTION
 *      A client is added once its process manager accepted this server (1034/1035, 30
 *      seconds), or at once for a legacy client (major version 6 or less) or a virtual one;
 *      it is recorded in the configured client list (once, without regard to case), logged
 *      (100418), raised as "Client Added" and put into the client groups chosen on the group
 *      screen (4096). A client is removed after it let go (1036/1037, 30 seconds), or at once
 *      by force or for a version below 7; its security cookies go, the network manager is told
 *      it is no longer trusted (1315), lingering connections are dropped (1724) and the GUI's
 *      branch is refreshed (1706 action 2).
 *
 *      gui.cfg [Servers] "Names": the first value is the default server.
 *
 * DIAGNOSTICS
 *      Traced under "COREPLG"; texts for the user go to the GUI address.
 */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "coreplg.h"
#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/cfgpage.h"
#include "core/log.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "messages/nmgr.h"
#include "messages/pmgr.h"
#include "plugin/plggui.h"

HV_TRACE_MODULE("COREPLG")

namespace {

constexpr int32_t kProcessManager = 1;
constexpr int32_t kNetworkManager = 3;
constexpr int32_t kClientAnswerSeconds = 30;

const char* textOf(void* body) {
    return ObjCheckType(body, OBJ_STRING_MAGIC) ? ObjGetString(body) : nullptr;
}

std::string format(const char* text, const char* value) {
    char out[1024];
    snprintf(out, sizeof out, text, value);
    return out;
}

void logGui(int32_t id, const char* text, const char* name) {
    const char* previous = LogSetClass("GUI");
    LogMessage(id, 32, nullptr, text, name);
    LogSetClass(previous);
}

MsgAddressO* processOf(const char* machine, int32_t process) {
    MsgAddressO* address = nullptr;
    return MsgCreateAddress(&address, machine, process) ? address : nullptr;
}

void sendToGui(int32_t type, void* body) {
    if (CoreGlobal().gui != nullptr)
        MsgSendObject(CoreGlobal().gui, type, body);
}

void refreshBranch() {
    hv::ScopedObject<PluginUpdateTreeO> update;
    if (ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                  MemGetDefaultPoolId())) {
        update.p->action = 2;
        sendToGui(PLUGIN_UPDATE_TREE_MSG, update.p);
    }
}

void dropLingered(const char* name) {
    hv::ScopedObject<ObjStringO> body(ObjStringNew(name));
    sendToGui(PLUGIN_DROP_LINGERED_CONNECTIONS_MSG, body.p);
}

void raise(const char* event, const std::string& text, const char* name, int32_t version) {
    hv::ScopedObject<AudEventMsgO> said;
    hv::ScopedObject<CoreClientEventDetailsO> details;
    if (!AudCreateEventMsg(said.out(), text.c_str()) ||
        !ObjCreate(details.out(), CoreClientEventDetailsO, CORE_CLIENT_EVENT_DETAILS_MAGIC,
                   CORE_CLIENT_EVENT_DETAILS_FORMAT, MemGetDefaultPoolId()))
        return;
    details.p->client = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    details.p->value = version;
    AudRaiseEventVa(event, "Machines", 0, 0, nullptr, said.p, details.p, nullptr);
}

/* askClient - a 1034 or 1036 to the client's process manager and its answer within 30
 * seconds: 1 accepted, 0 refused, -1 not sent, -2 no answer, -3 an answer of another kind */
int32_t askClient(const char* name, int32_t type, uint32_t magic, const char* format, int32_t answerType,
                  uint32_t answerMagic) {
    hv::ScopedObject<MsgAddressO> pmgr(processOf(name, kProcessManager));
    hv::ScopedObject<PmgrClientRequestO> request;
    if (pmgr.p == nullptr ||
        !ObjCreateInternal(reinterpret_cast<void**>(request.out()), int32_t(sizeof(PmgrClientRequestO)),
                           magic, format, nullptr, MemGetDefaultPoolId()) ||
        MsgSendObject(pmgr.p, type, request.p) != 1)
        return -1;
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> answer;
    TimeCreateAndSetTimeout(limit.out(), kClientAnswerSeconds, 0);
    int32_t got = MsgWaitMessageWithTimeout(answer.out(), pmgr.p, answerType, limit.p);
    if ((got != 1 && got != eMsgWaitResultSuccess) || answer.p == nullptr)
        return -2;
    auto* response = static_cast<PmgrClientResponseO*>(answer.p->body);
    if (!ObjCheckType(response, answerMagic))
        return -3;
    return response->accepted == 1 ? 1 : 0;
}

bool inList(ListO* list, const char* name, ListNodeO** at = nullptr) {
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        const char* item = ObjGetString(n->item);
        if (item != nullptr && StrCompareNoCase(item, name) == 0) {
            if (at != nullptr)
                *at = n;
            return true;
        }
    }
    return false;
}

} // namespace

int32_t CoreAddClient(const char* name, ListO* groups, int32_t virtualClient) {
    int32_t result = 0;
    std::string error;
    hv::ScopedObject<ListO> clients;
    int32_t version = 0;
    if (CoreReadClientList(clients.out()) && clients.p != nullptr) {
        MachInfoGetHVVersion(&version, name);
        bool legacy = MachInfoHVVersionMajor(name) <= 6;
        if (legacy)
            ModuleTrace(200, 0, TRACE_NORMAL, "Client '%s' is a legacy client", name);
        int32_t accepted = 1;
        if (!legacy && !virtualClient) {
            ModuleTrace(201, 0, TRACE_NORMAL, "Sending add request to client %s", name);
            accepted = askClient(name, PMGR_BECOME_CLIENT_REQUEST_MSG, PMGR_BECOME_CLIENT_REQUEST_MAGIC,
                                 PMGR_BECOME_CLIENT_REQUEST_FORMAT, PMGR_BECOME_CLIENT_RESPONSE_MSG,
                                 PMGR_BECOME_CLIENT_RESPONSE_MAGIC);
            if (accepted == -1)
                error = format(
                    CoreText("Client '%s' is not responding. Halvoren must be active before the client "
                             "may be added.",
                             2655),
                    name);
            else if (accepted == -2)
                error = format(
                    CoreText("Client '%s' is not responding. Halvoren must be active before the client "
                             "may be added.",
                             2654),
                    name);
            else if (accepted == -3)
                ModuleTrace(202, 0, TRACE_ALWAYS, "Failed to get add response object");
            else if (accepted == 0) {
                ModuleTrace(203, 0, TRACE_NORMAL, "Client refused to be added");
                error = CoreText("Client refused addition", 2653);
            }
        }
        if (accepted == 1) {
            if (inList(clients.p, name)) {
                ModuleTrace(204, 0, TRACE_NORMAL, "Client seems to already be in list");
            } else {
                ObjStringO* entry = ObjStringNew(name);
                ListAddLastItem(clients.p, entry);
                ObjRelease(&entry);
            }
            if (CfgSaveClientList(clients.p)) {
                logGui(100418, "Client '%s' added to domain", name);
                std::string ending = std::string(name) +
                                     CoreText("' has been added as a client of server '", 2652) +
                                     CoreLocalName() + "'";
                if (virtualClient)
                    raise("Virtual Client Added", CoreText("Virtual client '", 2650) + ending, name, version);
                else
                    raise("Client Added", CoreText("Machine '", 2651) + ending, name, version);
                if (groups != nullptr && groups->first != nullptr) {
                    hv::ScopedObject<AudAssignClientToGroupsRequestO> assign;
                    if (ObjCreate(assign.out(), AudAssignClientToGroupsRequestO,
                                  AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MAGIC,
                                  AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_FORMAT, MemGetDefaultPoolId())) {
                        assign.p->client = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
                        ObjIncRefCount(groups);
                        assign.p->gids = groups;
                        hv::ScopedObject<MsgAddressO> auditor(processOf(CoreLocalName(), 8));
                        if (auditor.p != nullptr)
                            MsgSendObject(auditor.p, AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MSG, assign.p);
                    }
                }
                result = 1;
            }
        }
    }
    if (!error.empty()) {
        CoreSendErrorToGui(error.c_str());
    } else if (!virtualClient) {
        hv::ScopedObject<ObjBooleanO> answer(ObjBooleanNew(result));
        sendToGui(CORE_PLG_ADD_CLIENT_REPLY_MSG, answer.p);
    }
    return result;
}

int32_t CoreAddClientHandler(MsgMessageO* message, void*) {
    CoreGetAuthCookie(message);
    if (!CoreCheckPrivilege("ADDREMOVE_CLIENTS")) {
        PlgSendErrorReply(message,
                          CoreText("Permission denied - 'Add / Remove clients' privilege required", 2604));
        return eMsgWaitResultHandled;
    }
    hv::ScopedObject<ListO> groups;
    if (!CoreGetClientGroups(groups.out())) {
        PlgSendErrorReply(message, CoreText("Failed to get client group list", 2603));
        return eMsgWaitResultHandled;
    }
    const char* name = textOf(message->body);
    if (name == nullptr)
        return eMsgWaitResultHandled;
    int32_t count = 0;
    ListGetItemCount(groups.p, &count);
    if (count > 1) {
        hv::ScopedObject<ListO> chosen;
        int32_t got = CorePlgGetSelectedClientGroups(chosen.out(), groups.p, message);
        if (got < 0)
            return eMsgWaitResultExit; /* the GUI went away during the screen */
        if (got == 0) {
            PlgSendErrorReply(message, CoreText("Client add cancelled", 2602));
            return eMsgWaitResultHandled;
        }
        int32_t chosenCount = 0;
        ListGetItemCount(chosen.p, &chosenCount);
        ModuleTrace(210, 0, TRACE_NORMAL, "Will add client to '%ld' groups", long(chosenCount));
        CoreAddClient(name, chosen.p, 0);
    } else {
        ModuleTrace(211, 0, TRACE_NORMAL, "Only 1 group, will not assign");
        CoreAddClient(name, nullptr, 0);
    }
    return eMsgWaitResultHandled;
}

void CoreRemoveClient(MsgMessageO*, CoreDoActionO* action, int32_t force) {
    const char* name = CoreNodeName(action->node);
    if (name == nullptr)
        return;
    hv::PoolString own;
    if (CfgGetHalvorenName(&own.p) && own.p != nullptr && strcmp(own.p, name) == 0) {
        CoreSendErrorToGui(CoreText("Cannot remove a Halvoren machine from its own client list", 2617));
        return;
    }
    if (MachInfoHVVersionMajor(name) < 7) {
        /* a client of an older version is not asked */
    } else if (force) {
        ModuleTrace(220, 0, TRACE_NORMAL, "Force removing....");
    } else {
        int32_t answer =
            askClient(name, PMGR_DISASSOCIATE_CLIENT_REQUEST_MSG, PMGR_DISASSOCIATE_CLIENT_REQUEST_MAGIC,
                      PMGR_DISASSOCIATE_CLIENT_REQUEST_FORMAT, PMGR_DISASSOCIATE_CLIENT_RESPONSE_MSG,
                      PMGR_DISASSOCIATE_CLIENT_RESPONSE_MAGIC);
        if (answer == -1) {
            CoreSendErrorToGui(
                format(CoreText("Unable to contact client '%s'. Unable to remove this client", 2616), name)
                    .c_str());
            return;
        }
        if (answer == -2) {
            CoreSendErrorToGui(
                format(CoreText("Client '%s' is not responding. Unable to remove this client", 2615), name)
                    .c_str());
            return;
        }
        if (answer == -3) {
            ModuleTrace(221, 0, TRACE_ALWAYS, "Got munged response");
            return;
        }
        if (answer == 0) {
            CoreSendErrorToGui(format(CoreText("Client '%s' refused removal", 2614), name).c_str());
            return;
        }
        ModuleTrace(222, 0, TRACE_NORMAL, "Client removed ok");
    }
    std::string kept = name; /* the node goes with the request; the name is needed after */
    hv::ScopedObject<ListO> clients;
    ListNodeO* at = nullptr;
    if (!CfgGetClientList(clients.out()) || !inList(clients.p, kept.c_str(), &at) || !ListRemoveItem(at) ||
        !CfgSaveClientList(clients.p)) {
        char text[1024];
        snprintf(text, sizeof text, "%s \"%s\"", CoreText("Failed to remove client", 2620), kept.c_str());
        CoreSendErrorToGui(text);
        return;
    }
    logGui(100415, "Client '%s' removed from domain", kept.c_str());
    SecurityRemoveClient(kept.c_str());
    hv::ScopedObject<NmgrSetMachineSecurityO> security;
    hv::ScopedObject<MsgAddressO> manager(processOf(CoreLocalName(), kNetworkManager));
    if (manager.p != nullptr &&
        ObjCreate(security.out(), NmgrSetMachineSecurityO, NMGR_SET_MACHINE_SECURITY_MAGIC,
                  NMGR_SET_MACHINE_SECURITY_FORMAT, MemGetDefaultPoolId())) {
        security.p->name = StrDuplicateIntoPool(kept.c_str(), MemGetDefaultPoolId());
        MsgSendObject(manager.p, NMGR_SET_MACHINE_SECURITY_MSG, security.p);
    }
    dropLingered(kept.c_str());
    refreshBranch();
    std::string text = CoreText("Machine '", 2618) + kept +
                       CoreText("' has been removed as a client of server '", 2619) + CoreLocalName() + "'";
    raise("Client Removed", text, kept.c_str(), 0);
}

int32_t CoreAddServerHandler(MsgMessageO* message, void*) {
    int32_t result = 0;
    const char* name = textOf(message->body);
    hv::ScopedObject<ListO> servers;
    if (name == nullptr) {
        ModuleTrace(230, 0, TRACE_ALWAYS, "No server to add");
    } else if (!CfgGetValueList(servers.out(), "gui.cfg", "Servers", "Names") || servers.p == nullptr) {
        ModuleTrace(231, 0, TRACE_ALWAYS, "Failed to get server list");
    } else if (inList(servers.p, name)) {
        ModuleTrace(232, 0, TRACE_NORMAL, "Refusing to add duplicate server");
    } else {
        ObjStringO* entry = ObjStringNew(name);
        ListAddLastItem(servers.p, entry);
        ObjRelease(&entry);
        if (!CfgSetValueList("gui.cfg", "Servers", "Names", servers.p)) {
            ModuleTrace(233, 0, TRACE_ALWAYS, "Failed to update server list");
        } else {
            logGui(100419, "Server '%s' added to controlled servers list", name);
            result = 1;
        }
    }
    hv::ScopedObject<ObjBooleanO> answer(ObjBooleanNew(result));
    sendToGui(CORE_PLG_ADD_SERVER_REPLY_MSG, answer.p);
    return eMsgWaitResultHandled;
}

int32_t CoreSetDefaultServerHandler(MsgMessageO* message, void*) {
    int32_t result = 0;
    const char* name = textOf(message->body);
    hv::ScopedObject<ListO> servers;
    if (name != nullptr && CfgGetValueList(servers.out(), "gui.cfg", "Servers", "Names") &&
        servers.p != nullptr) {
        /* The values leave from the last to the first; the new default goes in, then the
         * others in the order they left. */
        std::vector<std::string> removed;
        for (ListNodeO* n = servers.p->last; n != nullptr; n = n->previous)
            removed.push_back(ObjGetString(n->item) != nullptr ? ObjGetString(n->item) : "");
        hv::ScopedObject<ListO> order(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
        auto add = [&](const std::string& value) {
            ObjStringO* entry = ObjStringNew(value.c_str());
            ListAddLastItem(order.p, entry);
            ObjRelease(&entry);
        };
        add(name);
        for (const std::string& value : removed)
            if (StrCompareNoCase(value.c_str(), name) != 0)
                add(value);
        result = CfgSetValueList("gui.cfg", "Servers", "Names", order.p) ? 1 : 0;
    }
    hv::ScopedObject<ObjBooleanO> answer(ObjBooleanNew(result));
    sendToGui(CORE_PLG_SET_DEFAULT_SERVER_REPLY_MSG, answer.p);
    return eMsgWaitResultHandled;
}

int32_t CoreRemoveServerHandler(MsgMessageO* message, void*) {
    const char* name = textOf(message->body);
    if (name == nullptr || !CfgRemoveValueFromKey("gui.cfg", "Servers", "Names", name)) {
        char text[1024];
        snprintf(text, sizeof text, "%s \"%s\"", CoreText("Failed to remove server", 2623),
                 name != nullptr ? name : "");
        CoreSendErrorToGui(text);
        return eMsgWaitResultHandled;
    }
    logGui(100416, "Server '%s' removed from controlled servers list", name);
    SecurityRemoveServer(name);
    dropLingered(name);
    refreshBranch();
    sendToGui(CORE_REMOVE_SERVER_REPLY_MSG, nullptr);
    return eMsgWaitResultHandled;
}

int32_t CoreRemoveMachineHandler(MsgMessageO* message, void*) {
    hv::ScopedObject<MsgAddressO> manager(processOf(CoreLocalName(), kNetworkManager));
    if (manager.p != nullptr && ObjCheckType(message->body, OBJ_STRING_MAGIC))
        MsgSendObject(manager.p, NMGR_MACHINE_REMOVE_REQUEST_MSG, message->body);
    return eMsgWaitResultHandled;
}

int32_t CoreRemoveMachineResult(MsgMessageO* message, void*) {
    auto* answer = static_cast<ObjBooleanO*>(message->body);
    if (ObjCheckType(answer, OBJ_BOOLEAN_MAGIC) && answer->value)
        refreshBranch();
    else
        CoreSendErrorToGui(CoreText("Failed to remove machine", 2647));
    return eMsgWaitResultHandled;
}

int32_t CoreFindMachineHandler(MsgMessageO* message, void*) {
    const char* text = textOf(message->body);
    hv::ScopedObject<NmgrMachineNameRequestO> request;
    if (text == nullptr ||
        !ObjCreate(request.out(), NmgrMachineNameRequestO, NMGR_MACHINE_NAME_REQUEST_MAGIC,
                   NMGR_MACHINE_NAME_REQUEST_FORMAT, MemGetDefaultPoolId()) ||
        NetGetHostAddress(&request.p->address, text) != 1) {
        CoreSendErrorToGui(CoreText("Machine not found. Invalid Name or IP Address", 2658));
        return eMsgWaitResultHandled;
    }
    hv::ScopedObject<MsgAddressO> manager(processOf(CoreLocalName(), kNetworkManager));
    if (manager.p != nullptr)
        MsgSendObject(manager.p, NMGR_MACHINE_NAME_REQUEST_MSG, request.p);
    return eMsgWaitResultHandled;
}

int32_t CoreMachineNameResult(MsgMessageO* message, void*) {
    auto* answer = static_cast<NmgrMachineNameResultO*>(message->body);
    if (!ObjCheckType(answer, NMGR_MACHINE_NAME_RESULT_MAGIC))
        return eMsgWaitResultHandled;
    hv::ScopedObject<CoreFindMachineResultO> result;
    if (!ObjCreate(result.out(), CoreFindMachineResultO, CORE_FIND_MACHINE_RESULT_MAGIC,
                   CORE_FIND_MACHINE_RESULT_FORMAT, MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    if (answer->success && answer->name != nullptr) {
        result.p->found = 1;
        result.p->name = StrDuplicateIntoPool(answer->name, MemGetDefaultPoolId());
        result.p->server = MsgMachineIsServer(answer->name) ? 1 : 0;
    } else {
        char* host = nullptr;
        NetGetHostName(&host, &answer->address);
        result.p->name = StrDuplicateIntoPool(host != nullptr ? host : "", MemGetDefaultPoolId());
        if (host != nullptr)
            MemFree(&host);
    }
    sendToGui(CORE_PLG_FIND_MACHINE_REPLY_MSG, result.p);
    return eMsgWaitResultHandled;
}
