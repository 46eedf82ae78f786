/*
 * NAME
 *      coreutil - the user authorisation of a core plug-in process, the privilege check
 *      through the auditor, the auditor's client filter and the client group selection
 *
 * SYNOPSIS
 *      int32_t CoreGetAuthCookie(MsgMessageO* message);
 *      int32_t CoreCheckPrivilege(const char* privilege);
 *      ListO* CoreFilterClients(ListO* names, void* authorisation, const char* badBodyTrace);
 *      int32_t CoreGetClientGroups(ListO** out);
 *      int32_t CorePlgGetSelectedClientGroups(ListO** out, ListO* groups, MsgMessageO* request);
 *
 * DESCRIPTION
 *      The authorisation is taken from the channel of the first request that came over one
 *      and kept, with that channel, for the process's life. A later request acts with it
 *      only when it came over that same channel: CoreGetAuthCookie answers 1 for such a
 *      request, and the privilege check and the filters that follow it refuse for any other
 *      (a message sent to this process's address from outside the channel carries no logon).
 *
 *      A privilege is asked of process 8 of the task's source machine, and only when that
 *      machine is this one or one of this machine's servers (servers.cfg "all servers"):
 *      another machine's auditor would vouch for any user its own task named.
 *
 *      AUD_CHECK_PRIVILEGE_REQUEST "o;s;o;" {authorisation, privilege, null} (4029), answer
 *      AUD_CHECK_PRIVILEGE_RESPONSE "b;s;o;" (4030); AUD_FILTER_CLIENTS_REQUEST "o;o;o;"
 *      {authorisation, names, null} (4031), answer "b;s;o;o;" (4032, third field the names
 *      kept); AUD_GET_CLIENTGROUP_LIST_RESPONSE "b;s;o;o;" (4020, third field the groups).
 *
 * DIAGNOSTICS
 *      Traced under "COREUTIL".
 */
#include <stdio.h>
#include <stdlib.h>

#include "coreplg.h"
#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

HV_TRACE_MODULE("COREUTIL")

namespace {

constexpr int32_t kAuditorProcess = 8;
constexpr int32_t kTagList = 1;
constexpr int32_t kTagOk = 2;
constexpr int32_t kTagCancel = 3;

/* oneOfMyServers - the machine is this one or one of the servers this machine accepts */
bool oneOfMyServers(const std::string& machine) {
    if (machine.empty())
        return false;
    if (StrCompareNoCase(machine.c_str(), CoreLocalName()) == 0)
        return true;
    hv::ScopedObject<ListO> servers;
    if (!CfgGetValueList(servers.out(), "servers.cfg", "ostrale servers", "all servers") ||
        servers.p == nullptr)
        return false;
    for (ListNodeO* n = servers.p->first; n != nullptr; n = n->next) {
        const char* name = ObjGetString(n->item);
        if (name != nullptr && StrCompareNoCase(name, machine.c_str()) == 0)
            return true;
    }
    return false;
}

/* auditorOfSource - process 8 of the task's source machine (one reference), or null */
MsgAddressO* auditorOfSource() {
    MsgAddressO* auditor = nullptr;
    const std::string& source = CoreGlobal().source;
    if (!MsgCreateAddress(&auditor, source.empty() ? CoreLocalName() : source.c_str(), kAuditorProcess))
        return nullptr;
    return auditor;
}

} // namespace

/* CoreWaitFrom - the next message of the type from the source, no time limit */
static MsgMessageO* waitFrom(MsgAddressO* source, int32_t type) {
    MsgMessageO* message = nullptr;
    int32_t got = MsgIsLocalMachine(source) ? MsgWaitExclusiveWithTimeout(&message, source, type, nullptr)
                                            : MsgWaitMessageWithTimeout(&message, source, type, nullptr);
    if (got != 1 && got != eMsgWaitResultSuccess)
        ObjRelease(&message);
    return message;
}

void* CoreAskAuditor(int32_t type, void* body, int32_t answerType) {
    hv::ScopedObject<MsgAddressO> auditor(auditorOfSource());
    if (auditor.p == nullptr || MsgSendObject(auditor.p, type, body) != 1)
        return nullptr;
    hv::ScopedObject<MsgMessageO> answer(waitFrom(auditor.p, answerType));
    if (answer.p == nullptr || answer.p->body == nullptr)
        return nullptr;
    ObjIncRefCount(answer.p->body);
    return answer.p->body;
}

bool CoreIsOneOfMyServers(const std::string& machine) {
    return oneOfMyServers(machine);
}

MsgMessageO* CoreWaitGuiAnswer(MsgAddressO* from, int32_t type) {
    const int32_t types[] = {type, MSG_CHANNEL_DOWN_MSG, -1};
    for (;;) {
        MsgMessageO* message = nullptr;
        int32_t got = MsgWaitMultipleMessagesWithTimeout(&message, from, types, nullptr);
        if (got != 1 && got != eMsgWaitResultSuccess) {
            ObjRelease(&message);
            return nullptr;
        }
        if (message != nullptr && message->type == type)
            return message;
        bool down = message != nullptr && message->type == MSG_CHANNEL_DOWN_MSG;
        ObjRelease(&message);
        if (down) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "GUI has closed channel, will exit");
            return nullptr;
        }
    }
}

int32_t CoreGetAuthCookie(MsgMessageO* message) {
    CoreState& s = CoreGlobal();
    s.requestAuthorised = false;
    if (message == nullptr || !MsgIsFromAChannel(message))
        return 0;
    if (s.authorisation == nullptr) {
        void* auth = nullptr;
        if (MsgChannelGetAuth(&auth, message->source) && auth != nullptr) {
            s.authorisation = auth;
            ObjRelease(&s.authChannel);
            MsgGetSource(&s.authChannel, message);
            ModuleTrace(2, 0, TRACE_NORMAL, "Got authorisation cookie '%p'", auth);
        }
    }
    s.requestAuthorised =
        s.authorisation != nullptr && s.authChannel != nullptr && MsgIsFrom(message, s.authChannel);
    return s.requestAuthorised ? 1 : 0;
}

int32_t CoreCheckPrivilege(const char* privilege) {
    CoreState& s = CoreGlobal();
    if (s.authorisation == nullptr || !s.requestAuthorised) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "Have no auth cookie!");
        return 0;
    }
    if (!oneOfMyServers(s.source)) {
        ModuleTrace(4, 0, TRACE_ALWAYS,
                    "Task from '%s', not one of this machine's servers: privilege refused", s.source.c_str());
        return 0;
    }
    hv::ScopedObject<AudCheckPrivilegeRequestO> request;
    if (!ObjCreate(request.out(), AudCheckPrivilegeRequestO, AUD_CHECK_PRIVILEGE_REQUEST_MAGIC,
                   AUD_CHECK_PRIVILEGE_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    ObjIncRefCount(s.authorisation);
    request.p->cookie = s.authorisation;
    request.p->privilege = StrDuplicateIntoPool(privilege != nullptr ? privilege : "", MemGetDefaultPoolId());
    hv::ScopedObject<MsgAddressO> auditor(auditorOfSource());
    if (auditor.p == nullptr || MsgSendObject(auditor.p, AUD_CHECK_PRIVILEGE_REQUEST_MSG, request.p) != 1) {
        ModuleTrace(5, 0, TRACE_ALWAYS, "Failed to send privilege check request to auditor");
        return 0;
    }
    hv::ScopedObject<MsgMessageO> answer(waitFrom(auditor.p, AUD_CHECK_PRIVILEGE_RESPONSE_MSG));
    if (answer.p == nullptr) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Failed to get response from auditor");
        return 0;
    }
    auto* response = static_cast<AudCheckPrivilegeResponseO*>(answer.p->body);
    if (!ObjCheckType(response, AUD_CHECK_PRIVILEGE_RESPONSE_MAGIC)) {
        ModuleTrace(7, 0, TRACE_ALWAYS, "Failed to get privilege response object");
        return 0;
    }
    ModuleTrace(8, 0, TRACE_NORMAL, "Privilege '%s' granted = '%s'", privilege,
                response->granted ? "TRUE" : "FALSE");
    return response->granted ? 1 : 0;
}

ListO* CoreFilterClients(ListO* names, void* authorisation, const char* badBodyTrace) {
    ListO* kept = ListNewFromPool(0, MemGetDefaultPoolId());
    if (kept == nullptr || authorisation == nullptr)
        return kept;
    hv::ScopedObject<AudFilterClientsRequestO> request;
    if (!ObjCreate(request.out(), AudFilterClientsRequestO, AUD_FILTER_CLIENTS_REQUEST_MAGIC,
                   AUD_FILTER_CLIENTS_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return kept;
    ObjIncRefCount(authorisation);
    request.p->cookie = authorisation;
    if (names != nullptr)
        ObjIncRefCount(names);
    request.p->items = names;
    ModuleTrace(10, 0, TRACE_NORMAL, "Sending filter request to auditor");
    hv::ScopedObject<void> body(
        CoreAskAuditor(AUD_FILTER_CLIENTS_REQUEST_MSG, request.p, AUD_FILTER_CLIENTS_RESPONSE_MSG));
    ModuleTrace(11, 0, TRACE_NORMAL, "Got filter response from auditor");
    auto* response = static_cast<AudFilterClientsResponseO*>(body.p);
    if (!ObjCheckType(response, AUD_FILTER_CLIENTS_RESPONSE_MAGIC)) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "%s", badBodyTrace);
        return kept;
    }
    if (response->success != 1 || response->kept == nullptr) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "Filter client request failed");
        return kept;
    }
    for (ListNodeO* n = response->kept->first; n != nullptr; n = n->next)
        ListAddLastItem(kept, n->item);
    return kept;
}

int32_t CoreGetClientGroups(ListO** out) {
    ModuleTrace(20, 0, TRACE_NORMAL, "Requesting client group list from auditor");
    hv::ScopedObject<void> body(
        CoreAskAuditor(AUD_GET_CLIENTGROUP_LIST_REQUEST_MSG, nullptr, AUD_GET_CLIENTGROUP_LIST_RESPONSE_MSG));
    auto* response = static_cast<AudGetClientGroupListResponseO*>(body.p);
    if (!ObjCheckType(response, AUD_GET_CLIENTGROUP_LIST_RESPONSE_MAGIC) || response->groups == nullptr)
        return 0;
    int32_t count = 0;
    ListGetItemCount(response->groups, &count);
    ModuleTrace(21, 0, TRACE_NORMAL, "Got list of '%ld' groups", long(count));
    ObjIncRefCount(response->groups);
    *out = response->groups;
    return 1;
}

int32_t CorePlgGetSelectedClientGroups(ListO** out, ListO* groups, MsgMessageO* request) {
    *out = nullptr;
    if (request == nullptr) {
        ModuleTrace(30, 0, TRACE_ALWAYS, "CorePlgGetSelectedClientGroups passed invalid msg");
        return 0;
    }
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return 0;
    PlgSetScreenTitle(screen.p, CoreText("Add client to groups", 2741));
    int32_t ok = -1, cancel = -1, box = -1;
    PlgCreatePushButton(screen.p, &ok, 0, CoreText("OK", 2742));
    PlgAddAction(screen.p, ok, 0, PLG_ACTION_CALLBACK);
    PlgAddUserTag(screen.p, ok, kTagOk);
    PlgCreatePushButton(screen.p, &cancel, 0, CoreText("Cancel", 2743));
    PlgAddAction(screen.p, cancel, 0, PLG_ACTION_CALLBACK);
    PlgAddUserTag(screen.p, cancel, kTagCancel);
    PlgCreateLabel(screen.p, nullptr, 0, CoreText("Select group(s):", 2744));
    PlgCreateListBox(screen.p, &box, 0, 1);
    PlgAddUserTag(screen.p, box, kTagList);
    for (ListNodeO* n = groups != nullptr ? groups->first : nullptr; n != nullptr; n = n->next) {
        auto* group = static_cast<AudClientGroupMembershipO*>(n->item);
        if (!ObjCheckType(group, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC))
            continue;
        char text[1024];
        snprintf(text, sizeof text, "%ld - %s", long(group->gid), group->name != nullptr ? group->name : "");
        int32_t item = -1;
        PlgCreateListItem(screen.p, &item, box, text, 0);
    }
    ModuleTrace(31, 0, TRACE_NORMAL, "Displaying screen");
    MsgSendReply(request, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    hv::ScopedObject<MsgMessageO> answer(CoreWaitGuiAnswer(request->source, PLUGIN_SCREEN_CALLBACK_MSG));
    if (answer.p == nullptr)
        return -1; /* the GUI went away: the process ends */
    ModuleTrace(32, 0, TRACE_NORMAL, "Got callback");
    MsgSendReply(answer.p, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
    auto* callback = static_cast<PluginScreenCallbackO*>(answer.p->body);
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC) || callback->closed || callback->id != ok) {
        ModuleTrace(33, 0, TRACE_NORMAL, "Cancel add operation");
        return 0;
    }
    ModuleTrace(34, 0, TRACE_NORMAL, "Got OK callback");
    TreeNodeO* list =
        callback->tree != nullptr ? PlgGetScreenTreeNodeFromUserTag(callback->tree, kTagList) : nullptr;
    ListO* chosen = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    for (TreeNodeO* n = list != nullptr ? list->firstChild : nullptr; n != nullptr && chosen != nullptr;
         n = n->next) {
        auto* item = static_cast<ScreenItemO*>(n->object);
        if (!ObjCheckType(item, SCREEN_ITEM_MAGIC) || item->type != PLG_ITEM_LIST_ITEM)
            continue;
        auto* part = static_cast<ListItemO*>(item->typePart);
        ModuleTrace(35, 0, TRACE_NORMAL, "Group '%s', selected = '%s'",
                    part->text != nullptr ? part->text : "", part->selected ? "TRUE" : "FALSE");
        if (!part->selected || part->text == nullptr)
            continue;
        long gid = strtol(part->text, nullptr, 10);
        ModuleTrace(36, 0, TRACE_NORMAL, "GID to add = '%ld'", gid);
        ObjIntegerO* number = ObjIntegerNew(int32_t(gid));
        ListAddLastItem(chosen, number);
        ObjRelease(&number);
    }
    *out = chosen;
    return 1;
}
