/*
 * guinotify - the notification panel of one profile (see guinotify.h).
 */
#include "guinotify.h"

#include <cstring>

#include <Xm/Xm.h>

#include "auditor/audnottree.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "guireply.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"
#include "messages/msgaud.h"
#include "messages/msgaudadmin.h"
#include "messages/msgtypes.h"

// Shows one auditor notification profile as a selectable tree and carries it to and from the
// server. Loading and saving build a request body for either a user or the global profile and pass
// it to Send, which queues it for the server's auditor; the answer arrives later in
// GuiNotificationPanelReply. Because a panel may be cleared while a request is out, requests carry
// its index in the shared panel list and its serial instead of a pointer. The reply handler acts
// only when both still match, then fills the tree, reports the save or shows the error.
HV_TRACE_MODULE("NOTIFPANEL")

namespace {

// The list is created with the first panel and shared by all later ones. A panel is in it from its
// creation until GuiNotificationPanelClear takes it out.
IndexedListO* gPanels = nullptr;

char* Copy(const char* text) {
    // A null text becomes an empty string, so the server and user fields can be held and traced
    // without a separate null case.
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

void Free(char** text) {
    // MemFree is given the address of the pointer, not the pointer. Setting the variable to null
    // afterwards makes a second call on the same field do nothing.
    if (*text != nullptr)
        MemFree(text);
    *text = nullptr;
}

int32_t gSerials = 0; /* panels made so far */

/* Send - a request of the panel to its server's auditor; 1 when it was queued */
int32_t Send(GuiNotificationPanelT* p, void* body, int32_t type) {
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    request->callback = GuiNotificationPanelReply;
    /* The index finds the panel, the serial that it is still the panel that asked. */
    request->context = ObjIntegerNew(p->index);
    request->context2 = ObjIntegerNew(p->serial);
    GuiCreatePluginAddress(&request->address, p->server, p->server, "Auditor", 1, nullptr);
    request->type = type;
    // The request takes its own reference to the body, so the caller still owns the one it came
    // with and releases it after Send returns, whether or not the request was queued.
    if (body != nullptr && ObjIncRefCount(body))
        request->body = body;
    int32_t job = 0;
    int32_t sent = GuiGetInfo(&job, request) == 1 ? 1 : 0;
    // The window is busied only for a request that was queued; the matching GuiUnbusyWindow comes
    // with the final reply. Busying after a failed start would leave nothing to undo it.
    if (sent && p->shell != nullptr && *p->shell != nullptr)
        GuiBusyWindow(*p->shell, p->busy);
    ObjRelease(&request);
    return sent;
}

void Show(GuiNotificationPanelT* p, const char* text) {
    GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, p->shell != nullptr ? *p->shell : nullptr, text, p->busy);
}

int32_t Count(ListO* list) {
    int32_t n = 0;
    if (list != nullptr)
        ListGetItemCount(list, &n);
    return n;
}

} // namespace

extern "C" {

/* GuiNotificationPanelCreate - a panel of one profile in a form; null on failure */
GuiNotificationPanelT* GuiNotificationPanelCreate(Widget form, int32_t index, const char* server,
                                                  Widget* shell, int32_t* busy, int32_t userMode,
                                                  const char* user, ObjIntegerO* uid) {
    auto* p = static_cast<GuiNotificationPanelT*>(
        MemAllocateFromPool(static_cast<int64_t>(sizeof(GuiNotificationPanelT)), MemGetDefaultPoolId()));
    if (p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to allocate memory for notification panel");
        return nullptr;
    }
    std::memset(p, 0, sizeof *p);
    if (gPanels == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Initialising Notification panel list");
        gPanels = GuiIndexedListCreate();
    }
    p->panel = GuiTreePanelCreate(form, GUI_VIEW_NOTIFICATIONS,
                                  reinterpret_cast<void*>(static_cast<intptr_t>(index)), server, shell, busy,
                                  nullptr, 0, "notifications", uid);
    // Nothing but the record exists at this point, so freeing it is enough. Later failures go
    // through GuiNotificationPanelClear, which also gives back the copies, the uid reference and
    // the tree panel.
    if (p->panel == nullptr) {
        MemFree(&p);
        return nullptr;
    }
    p->userMode = userMode;
    p->user = Copy(user);
    if (uid != nullptr && ObjIncRefCount(uid))
        p->uid = uid;
    p->server = Copy(server);
    p->shell = shell;
    p->busy = busy;
    // The owner's index and the panel's own list index are separate numbers: the first goes back
    // to the owner through the saved callback, the second finds the panel when a reply comes.
    p->owner = index;
    // Serials start at 1 and go up with each panel, so two panels that hold the same list index
    // one after the other can still be told apart.
    p->serial = ++gSerials;
    p->index = GuiIndexedListAddItem(gPanels, p);
    if (p->index < 0) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to add to notification indexed list");
        // Clearing also sets p to null, so the return below hands null to the caller. The negative
        // index keeps the clearing code from touching the list.
        GuiNotificationPanelClear(&p);
    }
    return p;
}

/* GuiNotificationPanelSetServer - the profile of another server */
void GuiNotificationPanelSetServer(GuiNotificationPanelT* p, const char* server) {
    if (p == nullptr)
        return;
    // The old copy is freed before the new one is made, so the server argument must not point into
    // p->server itself.
    Free(&p->server);
    p->server = Copy(server);
    GuiTreePanelSetServer(p->panel, server);
    GuiNotificationPanelLoad(p);
}

/* GuiNotificationPanelClear - the panel gone, the variable null */
void GuiNotificationPanelClear(GuiNotificationPanelT** variable) {
    if (variable == nullptr || *variable == nullptr)
        return;
    GuiNotificationPanelT* p = *variable;
    GuiTreePanelDestroy(&p->panel);
    Free(&p->user);
    Free(&p->server);
    if (p->uid != nullptr)
        ObjRelease(&p->uid);
    // The slot is emptied only while it still holds this very panel, so another panel's entry is
    // never removed. It has to happen before the record is freed, or a later reply could look up a
    // dead pointer.
    if (gPanels != nullptr && p->index >= 0 && GuiIndexedListGetItem(gPanels, p->index) == p)
        GuiIndexedListTakeItem(gPanels, p->index);
    MemFree(&p);
    *variable = nullptr;
}

/* GuiNotificationPanelLoad - asks the auditor for the profile; 1 when sent */
int32_t GuiNotificationPanelLoad(GuiNotificationPanelT* p) {
    if (p == nullptr)
        return 0;
    AudUidRequestO* body = nullptr;
    int32_t type = 0;
    // Only the value 1 means a user's profile; every other value takes the global branch, here and
    // in GuiNotificationPanelSave.
    if (p->userMode == 1) {
        body = static_cast<AudUidRequestO*>(
            ObjNewInternal(sizeof(AudUidRequestO), AUD_GET_USER_NOTIFICATION_REQUEST_MAGIC,
                           AUD_GET_USER_NOTIFICATION_REQUEST_FORMAT, nullptr, MemGetDefaultPoolId()));
        // A user panel without a uid object asks for uid 0.
        if (body != nullptr)
            body->uid = p->uid != nullptr ? ObjGetInteger(p->uid) : 0;
        type = AUD_GET_USER_NOTIFICATION_REQUEST_MSG;
        ModuleTrace(1, 0, TRACE_LIBNORMAL,
                    "Sending request to auditor for notifications of user '%s', uid %ld", p->user,
                    static_cast<long>(body != nullptr ? body->uid : 0));
    } else {
        body = static_cast<AudUidRequestO*>(
            ObjNewInternal(sizeof(AudUidRequestO), AUD_GET_GLOBAL_NOTIFICATION_REQUEST_MAGIC,
                           AUD_GET_GLOBAL_NOTIFICATION_REQUEST_FORMAT, nullptr, MemGetDefaultPoolId()));
        type = AUD_GET_GLOBAL_NOTIFICATION_REQUEST_MSG;
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending global notification request");
    }
    if (body == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "failed to get user notifications list");
        return 0;
    }
    int32_t sent = Send(p, body, type);
    ObjRelease(&body);
    return sent;
}

/* GuiNotificationPanelSave - the profile shown back to the auditor; 1 when sent */
int32_t GuiNotificationPanelSave(GuiNotificationPanelT* p) {
    if (p == nullptr)
        return 0;
    ListO* list = nullptr;
    // The profile to save is rebuilt from the tree's current selection, not from the list that
    // last came from the auditor.
    AudNotTreeToNotList(&list, GuiTreePanelGetSelectionTree(p->panel));
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "notification list contains %ld entries",
                static_cast<long>(Count(list)));
    void* body = nullptr;
    int32_t type = 0;
    if (p->userMode == 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving notifications for '%s' (%ld)", p->user,
                    static_cast<long>(p->uid != nullptr ? ObjGetInteger(p->uid) : 0));
        auto* set = static_cast<AudUidObjectRequestO*>(
            ObjNewInternal(sizeof(AudUidObjectRequestO), AUD_SET_USER_NOTIFICATION_REQUEST_MAGIC,
                           AUD_SET_USER_NOTIFICATION_REQUEST_FORMAT, nullptr, MemGetDefaultPoolId()));
        if (set != nullptr) {
            set->uid = p->uid != nullptr ? ObjGetInteger(p->uid) : 0;
            // The request body takes over the list's reference instead of adding one. Setting the
            // local variable to null keeps the release further down from dropping a reference that
            // now belongs to the body.
            set->object = list;
            list = nullptr;
        }
        body = set;
        type = AUD_SET_USER_NOTIFICATION_REQUEST_MSG;
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving global notifications");
        AudSetGlobalNotificationRequestO* set = nullptr;
        if (ObjCreate(&set, AudSetGlobalNotificationRequestO, AUD_SET_GLOBAL_NOTIFICATION_REQUEST_MAGIC,
                      AUD_SET_GLOBAL_NOTIFICATION_REQUEST_FORMAT, MemGetDefaultPoolId())) {
            set->list = list;
            list = nullptr;
            set->add = 0;
        }
        body = set;
        type = AUD_SET_GLOBAL_NOTIFICATION_REQUEST_MSG;
    }
    // The list is still held here only when no request body could be made, since both branches
    // hand it over otherwise.
    if (list != nullptr)
        ObjRelease(&list);
    if (body == nullptr)
        return 0;
    int32_t sent = Send(p, body, type);
    ObjRelease(&body);
    return sent;
}

/* GuiNotificationPanelReply - the replies of both requests */
void GuiNotificationPanelReply(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    // The final-reply check comes before the panel lookup, so it runs even for replies whose panel
    // has gone.
    int32_t final = GuiCheckFinalReply(reply->type, reply->jobNumber);
    // An index of -1 stands for a reply without a request or without an integer context, and leads
    // to no panel.
    int32_t index = reply->request != nullptr && ObjCheckType(reply->request->context, OBJ_INTEGER_MAGIC)
                        ? ObjGetInteger(reply->request->context)
                        : -1;
    auto* p = gPanels != nullptr && index >= 0
                  ? static_cast<GuiNotificationPanelT*>(GuiIndexedListGetItem(gPanels, index))
                  : nullptr;
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a %s message in notification panel, indexed list ref %ld",
                MsgNameWithBuffer(reply->type, name, sizeof name), static_cast<long>(index));
    // Reading reply->request is possible here because a non-null p needs an index of 0 or more,
    // which only a reply with a request can give. For example, if a panel with serial 5 was
    // cleared and one with serial 6 now holds its index, a reply carrying 5 is dropped.
    if (p != nullptr && (!ObjCheckType(reply->request->context2, OBJ_INTEGER_MAGIC) ||
                         ObjGetInteger(reply->request->context2) != p->serial)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Reply of a cleared notification panel dropped");
        p = nullptr;
    }
    if (p == nullptr)
        return;
    auto* got = static_cast<AudAdminGetResponseO*>(reply->body);
    bool ok = got != nullptr && got->success != 0;
    // An empty error text counts as none, so the user gets the general refusal message instead of
    // a blank dialog.
    const char* error = got != nullptr && got->error != nullptr && *got->error != '\0' ? got->error : nullptr;
    bool showError = false;
    switch (reply->type) {
    case AUD_GET_USER_NOTIFICATION_RESPONSE_MSG:
    case AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MSG:
        if (ok) {
            // An object that is not a list is treated as no list, and its entry count is traced as
            // 0.
            ListO* list = ObjCheckType(got->object, LIST_MAGIC) ? static_cast<ListO*>(got->object) : nullptr;
            TreeO* tree = nullptr;
            AudNotTreeFromNotList(&tree, list);
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "notification list contains %ld entries",
                        static_cast<long>(Count(list)));
            GuiTreePanelSetSelectionTree(p->panel, tree);
            if (tree != nullptr)
                ObjRelease(&tree);
            GuiTreePanelFill(p->panel, GUI_VIEW_NOTIFICATIONS, 0);
            p->loaded = 1;
        } else {
            ModuleTrace(1, 0, TRACE_LIBNORMAL,
                        reply->type == AUD_GET_USER_NOTIFICATION_RESPONSE_MSG
                            ? "Failed to get user notification details"
                            : "Failed to get global notification details");
            showError = true;
        }
        break;
    case AUD_SET_USER_NOTIFICATION_RESPONSE_MSG:
        if (ok)
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Successfully saved user notifications for user %s", p->user);
        else
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to set user notifications for user %s", p->user);
        showError = !ok;
        // The owner hears of failure as well as success, 0 or 1. The panel is used again after the
        // switch, so the callback must not clear it.
        if (p->saved != nullptr)
            p->saved(p->owner, ok ? 1 : 0);
        break;
    case AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_MSG:
        if (ok)
            Show(p, LocaleGetStaticString("Successfully saved global notifications", 4081));
        else
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to set global notifications");
        showError = !ok;
        break;
    default:
        GuiHandlePluginReply(reply, p->shell != nullptr ? *p->shell : nullptr, p->busy);
        break;
    }
    if (showError)
        Show(p, error != nullptr ? error : "The auditor refused the notification profile");
    // One request may bring several replies; only the final one undoes the busy state that Send
    // set.
    if (final && p->shell != nullptr)
        GuiUnbusyWindow(*p->shell, p->busy);
}

} // extern "C"
