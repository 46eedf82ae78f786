/*
 * NAME
 *      notify - the global notification profile, its requests, and the GUI's lists of
 *      notification methods and their variables
 *
 * SYNOPSIS
 *      int32_t AudLoadGlobalNotification(void);
 *      int32_t AudSaveGlobalNotification(void);
 *      int32_t AudStringToEnvList(ListO** out, const char* text);
 *      int32_t AudHandleGetGlobalNotificationRequest / AudHandleSetGlobalNotificationRequest
 *      int32_t AudHandleMethodListResults(MsgMessageO* message, void* cookie);
 *      void    AudCloseNotificationNode / AudListNotificationMethods / AudShowMethodEnvScreen
 *
 * DESCRIPTION
 *      The global list is a LIST of AUD_EVENT_NOTIFICATION kept in descending order of
 *      class, then name (without regard to case); globalnotification.bin in the database
 *      directory holds it serialised, rewritten whole through the safe rewrite after every
 *      change. An entry added that has the event and script (in any letter case) of a
 *      stored one is dropped.
 *
 *      Both requests are served only from a trusted source whose channel's user holds
 *      EDIT_GLOBAL_NOTIFICATION. A list that names a script by an absolute path or through
 *      a ".." component is refused whole ("Bad list in request object").
 *
 *      Variables are edited as text, one "name = value" line each; AudStringToEnvList
 *      reads them back (values end at a comma or a line end; a whole 32-bit decimal is a
 *      number).
 *
 * DIAGNOSTICS
 *      Traced under "AUDEVENT".
 */
#include "notify.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "auditor/audnottree.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

#include "eventraise.h"
#include "events.h"
#include "avputil.h"

HV_TRACE_MODULE("AUDEVENT")

namespace {

using avp::copy;

using hv::orNull;
using hv::PoolString;
using hv::ScopedObject;

constexpr const char kEditGlobal[] = "EDIT_GLOBAL_NOTIFICATION";
constexpr const char kPermission[] =
    "Permission denied - 'Change global notification profile' privilege required";
constexpr int32_t kMethodsInterface = 28;
constexpr int32_t kTreeReplace = 2;
constexpr int32_t kTagOk = 1, kTagCancel = 2, kTagEdit = 3;

ListO* gGlobal = nullptr; /* LIST of AUD_EVENT_NOTIFICATION, descending */

int32_t noCase(const char* a, const char* b) {
    int32_t c = StrCompareNoCase(a != nullptr ? a : "", b != nullptr ? b : "");
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

/* ascending - class, then name, without regard to case */
int32_t ascending(const AudEventNotificationO* a, const AudEventNotificationO* b) {
    int32_t c = noCase(a->eventClass, b->eventClass);
    return c != 0 ? c : noCase(a->name, b->name);
}

int32_t descending(void* a, void* b) {
    return -ascending(static_cast<AudEventNotificationO*>(a), static_cast<AudEventNotificationO*>(b));
}

const char* scriptOf(const AudEventNotificationO* entry) {
    auto* method = static_cast<NotMethodInfoO*>(entry->method);
    return ObjCheckType(method, NOT_METHOD_INFO_MAGIC) ? method->method : nullptr;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

/* wholeNumber - the text as a whole 32-bit decimal integer */
bool wholeNumber(const std::string& text, int32_t* out) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < INT32_MIN || value > INT32_MAX ||
        isSpace(text[0]) || text[0] == '+')
        return false;
    *out = int32_t(value);
    return true;
}

/* envText - the variables as the screen shows them, "name = value" a line */
std::string envText(ListO* variables) {
    std::string text;
    for (ListNodeO* node = variables != nullptr ? variables->first : nullptr; node != nullptr;
         node = node->next) {
        auto* var = static_cast<NotEnvVarO*>(node->item);
        if (!ObjCheckType(var, NOT_ENV_VAR_MAGIC))
            continue;
        text += orNull(var->name);
        text += " = ";
        text += var->isNumber ? std::to_string(var->number) : std::string(orNull(var->text));
        text += "\n";
    }
    return text;
}

void replyTree(MsgMessageO* message, TreeO* tree) {
    ScopedObject<PluginUpdateTreeO> update;
    if (!ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    update.p->action = kTreeReplace;
    if (tree != nullptr)
        ObjIncRefCount(tree);
    update.p->tree = tree;
    MsgSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

/* treeOf - a new tree whose only root is the node's data, opened or closed */
TreeO* treeOf(GuiTreeDataO* node, int32_t open) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    if (tree != nullptr && node != nullptr)
        if (TreeNodeO* root = TreeAddRootItem(node, tree))
            root->open = open;
    return tree;
}

GuiTreeDataO* selectedNode(AudDoActionO* action) {
    return action != nullptr && ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(action->node)
               : nullptr;
}

/* addEntry - one new entry into the descending global list, unless it is there already */
void addEntry(AudEventNotificationO* entry) {
    const char* script = scriptOf(entry);
    for (ListNodeO* node = gGlobal->first; node != nullptr; node = node->next) {
        auto* walked = static_cast<AudEventNotificationO*>(node->item);
        if (AudSameText(walked->eventClass, entry->eventClass) && AudSameText(walked->name, entry->name) &&
            AudSameText(scriptOf(walked), script)) {
            ModuleTrace(
                111, 0, TRACE_NORMAL,
                "Already have a global notification for class '%s', event '%s', method '%s' .Ignore new "
                "notifcation.",
                orNull(entry->eventClass), orNull(entry->name), orNull(script));
            return;
        }
        if (ascending(walked, entry) < 0) {
            ModuleTrace(
                112, 0, TRACE_NORMAL,
                "Add new global notification for class '%s', event '%s', method '%s' after notification for "
                "class '%s', event '%s'",
                orNull(entry->eventClass), orNull(entry->name), orNull(script), orNull(walked->eventClass),
                orNull(walked->name));
            ListInsertBefore(node, entry);
            return;
        }
    }
    ModuleTrace(113, 0, TRACE_NORMAL,
                "Add new global notification for class '%s', event '%s', method '%s' at end of list",
                orNull(entry->eventClass), orNull(entry->name), orNull(script));
    ListAddLastItem(gGlobal, entry);
}

/* methodNode - the tree data of one method found by the plug-in */
GuiTreeDataO* methodNode(NotMethodInfoO* info, ListO* variables) {
    GuiTreeDataO* data = nullptr;
    if (!ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    data->view.value = AUD_NODE_NOTIFICATION_METHOD;
    data->view.text = copy(info->name);
    data->server = copy(MsgGetMachineName(MsgLocalAddress()));
    data->flag1 = 1; /* tickable */
    if (StnzCreate(&data->view.stanza, "", "Notification Method", 0)) {
        StnzSetKeywordFromString(&data->view.stanza, "method", orNull(info->method), 1);
        StnzSetKeywordFromString(&data->view.stanza, "comment", orNull(info->comment), 1);
    }
    data->object2 = variables; /* the caller's reference passes to the node */
    return data;
}

/* finishEnvScreen - the tree update of the action that opened the variables screen */
void finishEnvScreen(AudGetEventEnvHandlerContextO* context) {
    GuiTreeDataO* node = selectedNode(static_cast<AudDoActionO*>(context->action));
    ScopedObject<TreeO> tree(treeOf(node, 0));
    replyTree(static_cast<MsgMessageO*>(context->message), tree.p);
}

void closeScreen(MsgMessageO* message) {
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
}

void errorKeep(MsgMessageO* message, const char* text, int32_t id) {
    PoolString shown(LocaleGetString(text, id));
    PlgSendErrorReplyKeepConnection(message, shown.p);
}

} // namespace

extern "C" {

ListO* AudGlobalNotifications(void) {
    return gGlobal;
}

/* AudNotificationListIsSafe - no entry names a script outside the scripts directory */
int32_t AudNotificationListIsSafe(ListO* notifications) {
    for (ListNodeO* node = notifications != nullptr ? notifications->first : nullptr; node != nullptr;
         node = node->next) {
        auto* entry = static_cast<AudEventNotificationO*>(node->item);
        if (!ObjCheckType(entry, AUD_EVENT_NOTIFICATION_MAGIC) ||
            !AudNotificationScriptIsSafe(scriptOf(entry)))
            return 0;
    }
    return 1;
}

int32_t AudSaveGlobalNotification(void) {
    if (gGlobal == nullptr)
        return 0;
    int32_t saved = AudWriteStoreFile(AudGetGlobalNotificationFileName(), gGlobal);
    if (!saved)
        ModuleTrace(114, 0, TRACE_ALWAYS, "Failed to save global notification profile");
    return saved;
}

/* AudLoadGlobalNotification - globalnotification.bin, sorted; a new empty one written */
int32_t AudLoadGlobalNotification(void) {
    ObjRelease(&gGlobal);
    void* read = nullptr;
    const char* path = AudGetGlobalNotificationFileName();
    if (path != nullptr && ObjReconstructFromFile(&read, path) && ObjCheckType(read, LIST_MAGIC)) {
        gGlobal = static_cast<ListO*>(read);
        ListSort(gGlobal, descending);
        return 1;
    }
    ObjRelease(&read);
    ModuleTrace(115, 0, TRACE_ALWAYS, "Creating new global notification list - none currently found");
    gGlobal = ListNewFromPool(AUD_EVENT_NOTIFICATION_MAGIC, MemGetDefaultPoolId());
    return AudSaveGlobalNotification();
}

void AudNotifyCleanup(void) {
    ObjRelease(&gGlobal);
}

/* AudRemoveGlobalNotificationsForEvent - entries of exactly this class and name; saved when any went */
int32_t AudRemoveGlobalNotificationsForEvent(const char* eventClass, const char* name) {
    bool removed = false;
    for (ListNodeO* node = gGlobal != nullptr ? gGlobal->first : nullptr; node != nullptr;) {
        ListNodeO* next = node->next;
        auto* entry = static_cast<AudEventNotificationO*>(node->item);
        if (ObjCheckType(entry, AUD_EVENT_NOTIFICATION_MAGIC) && entry->eventClass != nullptr &&
            entry->name != nullptr && eventClass != nullptr && name != nullptr &&
            StrCompare(entry->eventClass, eventClass) == 0 && StrCompare(entry->name, name) == 0) {
            ListRemoveItem(node);
            removed = true;
        }
        node = next;
    }
    if (removed)
        AudSaveGlobalNotification();
    return 1;
}

/* GetGlobalNotifysInfo - one REP_NOTIFY_INFO per global entry, in list order */
int32_t GetGlobalNotifysInfo(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = ListNewFromPool(REP_NOTIFY_INFO_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    for (ListNodeO* node = gGlobal != nullptr ? gGlobal->first : nullptr; node != nullptr;
         node = node->next) {
        auto* entry = static_cast<AudEventNotificationO*>(node->item);
        ScopedObject<RepNotifyInfoO> info;
        if (!ObjCheckType(entry, AUD_EVENT_NOTIFICATION_MAGIC) ||
            !ObjCreate(info.out(), RepNotifyInfoO, REP_NOTIFY_INFO_MAGIC, REP_NOTIFY_INFO_FORMAT,
                       MemGetDefaultPoolId()))
            continue;
        auto* method = static_cast<NotMethodInfoO*>(entry->method);
        info.p->global = 1;
        info.p->uid = -1;
        info.p->eventClass = copy(entry->eventClass);
        info.p->name = copy(entry->name);
        info.p->method = copy(ObjCheckType(method, NOT_METHOD_INFO_MAGIC) ? method->name : nullptr);
        if (entry->methodData != nullptr)
            ObjIncRefCount(entry->methodData);
        info.p->variables = entry->methodData;
        ListAddLastItem(*out, info.p);
    }
    return 1;
}

/* AudStringToEnvList - "name = value" items separated by commas or line ends */
int32_t AudStringToEnvList(ListO** out, const char* text) {
    if (out != nullptr)
        *out = nullptr;
    ScopedObject<ListO> list(ListNewFromPool(NOT_ENV_VAR_MAGIC, MemGetDefaultPoolId()));
    bool ok = list.p != nullptr && text != nullptr;
    size_t at = 0, n = ok ? strlen(text) : 0;
    while (ok) {
        while (at < n && (isSpace(text[at]) || isLineEnd(text[at])))
            at++;
        if (at >= n)
            break;
        size_t nameStart = at;
        while (at < n && !isSpace(text[at]) && text[at] != '=')
            at++;
        if (at >= n) {
            ModuleTrace(116, 0, TRACE_NORMAL, "Hit EOF looking for end of variable name");
            ok = false;
            break;
        }
        std::string name(text + nameStart, at - nameStart);
        while (at < n && isSpace(text[at]))
            at++;
        if (at >= n || text[at] != '=') {
            ModuleTrace(117, 0, TRACE_NORMAL, "Bad env string, no equals sign after variable name");
            ok = false;
            break;
        }
        at++;
        while (at < n && isSpace(text[at]))
            at++;
        if (at >= n) {
            ModuleTrace(118, 0, TRACE_NORMAL, "Bad env string, hit EOF looking for value");
            ok = false;
            break;
        }
        size_t valueStart = at;
        while (at < n && text[at] != ',' && !isLineEnd(text[at]))
            at++;
        std::string value(text + valueStart, at - valueStart);
        ScopedObject<NotEnvVarO> var;
        if (!ObjCreate(var.out(), NotEnvVarO, NOT_ENV_VAR_MAGIC, NOT_ENV_VAR_FORMAT, MemGetDefaultPoolId())) {
            ok = false;
            break;
        }
        var.p->name = copy(name.c_str());
        int32_t number = 0;
        if (wholeNumber(value, &number)) {
            ModuleTrace(119, 0, TRACE_VERBOSE, "Adding value as numeric ('%ld')", long(number));
            var.p->number = number;
            var.p->isNumber = 1;
        } else {
            ModuleTrace(120, 0, TRACE_VERBOSE, "Adding value as textual");
            var.p->text = copy(value.c_str());
        }
        ListAddLastItem(list.p, var.p);
        if (at >= n)
            break;
        at++;
    }
    ModuleTrace(121, 0, TRACE_NORMAL, "AudStringToEnvList = '%s'", ok ? "TRUE" : "FALSE");
    if (ok && out != nullptr)
        *out = list.take();
    return ok ? 1 : 0;
}

/* AudGetEnvListForUserNot - the variables of the first entry of the event and script */
void AudGetEnvListForUserNot(ListO** out, const char* eventClass, const char* name, const char* script,
                             ListO* notifications) {
    if (out == nullptr)
        return;
    *out = nullptr;
    for (ListNodeO* node = notifications != nullptr ? notifications->first : nullptr; node != nullptr;
         node = node->next) {
        auto* entry = static_cast<AudEventNotificationO*>(node->item);
        if (ObjCheckType(entry, AUD_EVENT_NOTIFICATION_MAGIC) && AudSameText(entry->eventClass, eventClass) &&
            AudSameText(entry->name, name) && AudSameText(scriptOf(entry), script)) {
            if (ObjCheckType(entry->methodData, LIST_MAGIC)) {
                ObjIncRefCount(entry->methodData);
                *out = static_cast<ListO*>(entry->methodData);
            }
            return;
        }
    }
}

/* AudHandleGetGlobalNotificationRequest - AUD_GET_GLOBAL_NOTIFICATION_REQUEST_MSG (4058) */
int32_t AudHandleGetGlobalNotificationRequest(MsgMessageO* message, void*) {
    ScopedObject<AudGetGlobalNotificationResponseO> response;
    if (!ObjCreate(response.out(), AudGetGlobalNotificationResponseO,
                   AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MAGIC, AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_FORMAT,
                   MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    PoolString machine;
    if (!AudMsgIsFromTrustedSource(&machine.p, nullptr, message)) {
        ModuleTrace(122, 0, TRACE_ALWAYS, "Will not trust GET_GLOBAL_NOTIFICATION from this source");
        return eMsgWaitResultHandled;
    }
    if (AudCheckPrivilege(message, kEditGlobal) != 1) {
        response.p->errorText = LocaleGetString(kPermission, 58);
    } else if (!ObjCheckType(message->body, AUD_GET_GLOBAL_NOTIFICATION_REQUEST_MAGIC)) {
        ModuleTrace(123, 0, TRACE_ALWAYS, "Munged get global notification request object");
        response.p->errorText = LocaleGetString("Bad request object", 57);
    } else {
        response.p->success = 1;
        if (gGlobal != nullptr)
            ObjIncRefCount(gGlobal);
        response.p->list = gGlobal;
    }
    ModuleTrace(124, 0, TRACE_NORMAL, "Sending get global notification reponse msg");
    MsgSendReply(message, AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudHandleSetGlobalNotificationRequest - AUD_SET_GLOBAL_NOTIFICATION_REQUEST_MSG (4060) */
int32_t AudHandleSetGlobalNotificationRequest(MsgMessageO* message, void*) {
    ScopedObject<AudSetGlobalNotificationResponseO> response;
    if (!ObjCreate(response.out(), AudSetGlobalNotificationResponseO,
                   AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_MAGIC, AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_FORMAT,
                   MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    PoolString machine;
    if (!AudMsgIsFromTrustedSource(&machine.p, nullptr, message)) {
        ModuleTrace(125, 0, TRACE_ALWAYS, "Will not trust SET_GLOBAL_NOTIFICATION from this source");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<AudSetGlobalNotificationRequestO*>(message->body);
    if (AudCheckPrivilege(message, kEditGlobal) != 1) {
        response.p->errorText = LocaleGetString(kPermission, 59);
    } else if (!ObjCheckType(request, AUD_SET_GLOBAL_NOTIFICATION_REQUEST_MAGIC)) {
        ModuleTrace(126, 0, TRACE_ALWAYS, "Munged set global notification request object");
        response.p->errorText = LocaleGetString("Bad request object", 57);
    } else if (!ObjCheckType(request->list, LIST_MAGIC) ||
               !AudNotificationListIsSafe(static_cast<ListO*>(request->list))) {
        response.p->errorText = LocaleGetString("Bad list in request object", 0);
    } else {
        auto* list = static_cast<ListO*>(request->list);
        if (request->add != 1) {
            ObjIncRefCount(list);
            ObjRelease(&gGlobal);
            gGlobal = list;
            ListSort(gGlobal, descending);
        } else {
            ModuleTrace(127, 0, TRACE_NORMAL, "Begin setting global notifications");
            if (gGlobal == nullptr)
                gGlobal = ListNewFromPool(AUD_EVENT_NOTIFICATION_MAGIC, MemGetDefaultPoolId());
            for (ListNodeO* node = list->first; node != nullptr; node = node->next)
                addEntry(static_cast<AudEventNotificationO*>(node->item));
        }
        if (AudSaveGlobalNotification())
            response.p->success = 1;
        else
            response.p->errorText = LocaleGetString("Failed to save global notification profile", 0);
    }
    ModuleTrace(128, 0, TRACE_NORMAL, "Sending set global notification reponse msg");
    MsgSendReply(message, AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudCloseNotificationNode - actions 16 and 18: the selected node alone, closed */
void AudCloseNotificationNode(AudDoActionO* action, MsgMessageO* message) {
    ScopedObject<TreeO> tree(treeOf(selectedNode(action), 0));
    replyTree(message, tree.p);
}

/* AudListNotificationMethods - action 17: ask the plug-in for the scripts of the profile */
void AudListNotificationMethods(AudDoActionO* action, MsgMessageO* message) {
    const char* directory = "global";
    ListO* notifications = nullptr;
    if (action->qualifier != nullptr) {
        if (!ObjCheckType(action->qualifier, OBJ_INTEGER_MAGIC)) {
            ModuleTrace(
                129, 0, TRACE_ALWAYS,
                "Bad qualifier (not ObjStringO or NULL) for list notification methods action handler");
            return;
        }
        directory = "users";
        AudUserO* user = AudFindUserByUid(static_cast<ObjIntegerO*>(action->qualifier)->value);
        if (user != nullptr && ObjCheckType(user->notifications, LIST_MAGIC))
            notifications = static_cast<ListO*>(user->notifications);
    }
    ScopedObject<AudGetNotifyMethodsContextO> context;
    ScopedObject<NotMethodListQueryO> query;
    if (!ObjCreate(context.out(), AudGetNotifyMethodsContextO, AUD_GET_NOTIFY_METHODS_CONTEXT_MAGIC,
                   AUD_GET_NOTIFY_METHODS_CONTEXT_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(query.out(), NotMethodListQueryO, NOT_METHOD_LIST_QUERY_MAGIC,
                   NOT_METHOD_LIST_QUERY_FORMAT, MemGetDefaultPoolId()))
        return;
    ObjIncRefCount(message);
    context.p->message = message;
    ObjIncRefCount(action);
    context.p->action = action;
    if (notifications != nullptr)
        ObjIncRefCount(notifications);
    context.p->notifications = notifications;
    query.p->directory = copy(directory);
    ObjIncRefCount(context.p);
    query.p->context = context.p;
    ScopedObject<ProcAddressO> plugin;
    int32_t taskId = 0;
    if (!ProcCreateAddress(plugin.out(), SysLocalMachineName(), "Notification Plugin", kMethodsInterface) ||
        !ProcGiveServiceATaskWithID(&taskId, plugin.p, nullptr, nullptr, 0, query.p)) {
        ModuleTrace(130, 0, TRACE_ALWAYS, "Failed to give GET_NOTIFY_METHODS interface to notify plugin");
        return;
    }
    context.p->taskId = taskId;
    ObjIncRefCount(context.p); /* held by the registration */
    MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, AudNotifyMethodsTaskReturnHandler, context.p);
    ModuleTrace(131, 0, TRACE_NORMAL,
                "Have asked notification plugin to give list of scripts in directory '%s'", directory);
    ModuleTrace(132, 0, TRACE_NORMAL, "Unique ID for notify task was %ld", long(taskId));
}

/* AudNotifyMethodsTaskReturnHandler - the return of the methods task */
int32_t AudNotifyMethodsTaskReturnHandler(MsgMessageO* message, void* cookie) {
    auto* context = static_cast<AudGetNotifyMethodsContextO*>(cookie);
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(context, AUD_GET_NOTIFY_METHODS_CONTEXT_MAGIC) ||
        !ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) || answer->taskId != context->taskId) {
        ModuleTrace(133, 0, TRACE_VERBOSE, "Task return handler ignoring return with id %ld",
                    long(ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) ? answer->taskId : -1));
        return eMsgWaitResultNotHandled;
    }
    ModuleTrace(134, 0, TRACE_NORMAL, "Task return handler got relevant return with id %ld",
                long(answer->taskId));
    if (!answer->success) {
        PoolString text(LocaleGetString("Failed to get notifcation methods", 38));
        PlgSendErrorReply(static_cast<MsgMessageO*>(context->message), text.p);
        ModuleTrace(135, 0, TRACE_ALWAYS, "Failed to start notification plugin.");
    } else {
        ModuleTrace(136, 0, TRACE_NORMAL,
                    "Notify plugin has started OK. Now wait for script list msg from plugin.");
    }
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, AudNotifyMethodsTaskReturnHandler, cookie);
    ObjRelease(&context);
    return eMsgWaitResultHandled;
}

/* AudHandleMethodListResults - NOT_METHOD_LIST_RESULTS_MSG (3401): the method nodes to the GUI */
int32_t AudHandleMethodListResults(MsgMessageO* message, void*) {
    auto* results = static_cast<NotMethodListResultsO*>(message->body);
    if (!ObjCheckType(results, NOT_METHOD_LIST_RESULTS_MAGIC)) {
        PoolString text(LocaleGetString("Bad Request", 40));
        PlgSendErrorReply(message, text.p);
        ModuleTrace(137, 0, TRACE_ALWAYS, "Munged script list results object");
        return eMsgWaitResultHandled;
    }
    auto* context = static_cast<AudGetNotifyMethodsContextO*>(results->context);
    if (!ObjCheckType(context, AUD_GET_NOTIFY_METHODS_CONTEXT_MAGIC) ||
        !ObjCheckType(context->message, MSG_MESSAGE_MAGIC)) {
        ModuleTrace(138, 0, TRACE_ALWAYS, "Munged script list results object");
        return eMsgWaitResultHandled;
    }
    auto* guiMessage = static_cast<MsgMessageO*>(context->message);
    if (results->success != 1) {
        ModuleTrace(139, 0, TRACE_ALWAYS, "Failed to get notification method list");
        PoolString text(LocaleGetString("Failed to get notification methods", 39));
        PlgSendErrorReply(guiMessage, text.p);
        return eMsgWaitResultHandled;
    }
    auto* action = static_cast<AudDoActionO*>(context->action);
    GuiTreeDataO* selected = ObjCheckType(action, PLUGIN_DO_ACTION_MAGIC) ? selectedNode(action) : nullptr;
    auto* methods =
        ObjCheckType(results->methods, LIST_MAGIC) ? static_cast<ListO*>(results->methods) : nullptr;
    ModuleTrace(140, 0, TRACE_NORMAL, "Have received script list results (non-munged)");
    ModuleTrace(141, 0, TRACE_NORMAL, "Got %ld scripts back", long(methods != nullptr ? methods->count : 0));
    const char* eventClass = nullptr;
    auto* path = selected != nullptr && ObjCheckType(action->path, LIST_MAGIC)
                     ? static_cast<ListO*>(action->path)
                     : nullptr;
    if (path != nullptr && path->first != nullptr && ObjCheckType(path->first->item, PATH_COMPONENT_MAGIC))
        eventClass = static_cast<PathComponentO*>(path->first->item)->name;
    ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p == nullptr)
        return eMsgWaitResultHandled;
    TreeNodeO* root = nullptr;
    if (selected != nullptr && (root = TreeAddRootItem(selected, tree.p)) != nullptr)
        root->open = 1;
    for (ListNodeO* node = methods != nullptr ? methods->first : nullptr; root != nullptr && node != nullptr;
         node = node->next) {
        auto* info = static_cast<NotMethodInfoO*>(node->item);
        if (!ObjCheckType(info, NOT_METHOD_INFO_MAGIC))
            continue;
        ListO* variables = nullptr;
        AudGetEnvListForUserNot(&variables, eventClass, selected->view.text, info->method,
                                static_cast<ListO*>(context->notifications));
        ScopedObject<GuiTreeDataO> data(methodNode(info, variables));
        if (data.p != nullptr)
            TreeAddItem(data.p, root, TREE_LAST_CHILD);
        else
            ObjRelease(&variables);
    }
    replyTree(guiMessage, tree.p);
    return eMsgWaitResultHandled;
}

/* AudShowMethodEnvScreen - action 19: the variables of the selected method, to edit */
void AudShowMethodEnvScreen(AudDoActionO* action, MsgMessageO* message) {
    GuiTreeDataO* node = selectedNode(action);
    ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), 0) || screen.p == nullptr)
        return;
    PlgSetScreenTitle(screen.p, LocaleGetStaticString("Notification method information", 41));
    PoolString comment;
    StnzGetString(node != nullptr ? node->view.stanza : nullptr, "comment", "No Comment", &comment.p);
    int32_t group = -1, settings = -1, edit = -1, row = -1, ok = -1, cancel = -1; /* new ids */
    PlgCreateGroupBox(screen.p, &group, 0, LocaleGetStaticString("Method description", 42));
    PlgCreateLabel(screen.p, nullptr, group, comment.p != nullptr ? comment.p : "No Comment");
    PlgCreateGroupBox(screen.p, &settings, 0, LocaleGetStaticString("Setting variables", 43));
    std::string text = envText(node != nullptr && ObjCheckType(node->object2, LIST_MAGIC)
                                   ? static_cast<ListO*>(node->object2)
                                   : nullptr);
    PlgCreateEditBox(screen.p, &edit, settings, 10000, 100, 10, text.c_str());
    PlgAddUserTag(screen.p, edit, kTagEdit);
    PlgCreateRowColMgr(screen.p, &row, 0, 1, 0);
    PlgCreatePushButton(screen.p, &ok, row, LocaleGetStaticString("  OK  ", 44));
    PlgAddUserTag(screen.p, ok, kTagOk);
    PlgAddAction(screen.p, ok, 0, 5);
    PlgCreatePushButton(screen.p, &cancel, row, LocaleGetStaticString("Cancel", 45));
    PlgAddUserTag(screen.p, cancel, kTagCancel);
    PlgAddAction(screen.p, cancel, 0, 5);

    ScopedObject<AudGetEventEnvHandlerContextO> context;
    AudScreenCallbackO* record = nullptr;
    if (!ObjCreate(context.out(), AudGetEventEnvHandlerContextO, AUD_GET_EVENT_ENV_HANDLER_CONTEXT_MAGIC,
                   AUD_GET_EVENT_ENV_HANDLER_CONTEXT_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(&record, AudScreenCallbackO, AUD_SCREEN_CALLBACK_MAGIC, AUD_SCREEN_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    ObjIncRefCount(action);
    context.p->action = action;
    ObjIncRefCount(message);
    context.p->message = message;
    record->routine = AudMethodEnvScreenCallback;
    record->request = context.take();
    MsgGetSource(&record->source, message);
    ModuleTrace(142, 0, TRACE_NORMAL, "Adding screen callback for method env screen");
    if (!MsgWaitAddHandler(PLUGIN_SCREEN_CALLBACK_MSG, AudScreenCallbackHandler, record)) {
        ObjRelease(&record);
        return;
    }
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
}

/* AudMethodEnvScreenCallback - the answer of the variables screen; 1 when it is finished */
int32_t AudMethodEnvScreenCallback(MsgMessageO* message, AudScreenCallbackO* record) {
    ModuleTrace(143, 0, TRACE_NORMAL, "Env screen callback called");
    auto* context = static_cast<AudGetEventEnvHandlerContextO*>(record->request);
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        closeScreen(message);
        errorKeep(message, "Unexpected callback", 49);
        ModuleTrace(144, 0, TRACE_ALWAYS, "Munged callback object in env screen callback handler");
    } else if (callback->closed) {
        /* nothing but the tree update */
    } else if (callback->value == kTagOk) {
        ModuleTrace(145, 0, TRACE_NORMAL, "OK pressed.");
        PoolString text;
        if (!PlgGetStringByUserTag(&text.p, callback, kTagEdit) || text.p == nullptr) {
            closeScreen(message);
            errorKeep(message, "Failed to extract variables", 47);
        } else {
            ListO* variables = nullptr;
            if (!AudStringToEnvList(&variables, text.p)) {
                ScopedObject<ObjStringO> bad(ObjStringNew(LocaleGetStaticString("Bad variables string", 46)));
                MsgSendReply(message, PLUGIN_ERROR_KEEP_CONNECTION_MSG, bad.p);
                return 0;
            }
            ModuleTrace(146, 0, TRACE_NORMAL, "Converted env string to list of %ld envs",
                        long(variables->count));
            GuiTreeDataO* node = selectedNode(static_cast<AudDoActionO*>(context->action));
            if (node != nullptr) {
                ObjRelease(&node->object2);
                node->object2 = variables;
            } else {
                ObjRelease(&variables);
            }
            closeScreen(message);
        }
    } else if (callback->value == kTagCancel) {
        closeScreen(message);
    } else {
        closeScreen(message);
        errorKeep(message, "Failed to set variables", 48);
    }
    if (ObjCheckType(context, AUD_GET_EVENT_ENV_HANDLER_CONTEXT_MAGIC))
        finishEnvScreen(context);
    return 1;
}

} /* extern "C" */
