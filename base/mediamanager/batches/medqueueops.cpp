/*
 * medqueueops - the media request queue's list, status, hold, release and priority actions.
 * See medqueueops.h.
 */
#include "medqueueops.h"

#include <stdio.h>
#include <string.h>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "mediamanager/medmedia.h"
#include "meddevsvc.h"
#include "medinfopages.h"
#include "medqueue.h"
#include "medreqdetails.h"
#include "medsend.h"
#include "medstats.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

// Answers the operator's actions on the media request queue with tree updates and screens. The
// list turns queue entries into nodes that carry the request number; later actions come back with
// such a node, and Lookup checks the privilege, reads the number and searches goMedMgrRequestQueue
// afresh, so no request pointer is kept between two messages. Hold and release change the status
// in place and send the selected node back. A priority change takes two turns: the first sends a
// screen and stores a callback record, the second reads the answer, finds the request again and
// re-inserts it.
HV_TRACE_MODULE("MEDQUEUEOPS")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

enum { LOG_INFORMATION = 32, LOG_WARNING = 80 };
// Event numbers handed to MedMgrStatsRequestEvent, one for each kind of change made here. That
// routine has to agree on the values, so they cannot be renumbered in this place alone.
enum { STATS_ON_HOLD = 2, STATS_OFF_HOLD = 3, STATS_PRIORITY_UP = 7, STATS_PRIORITY_DOWN = 8 };

// Creates the position of one screen item, lets the caller's lambda attach its sides, then drops
// the local reference. When no position can be created the lambda is not run and the item stays
// without attachments.
template <typename Sides> void place(PlgScreenO* screen, int32_t id, Sides sides) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        sides(at);
        ObjRelease(&at);
    }
}

// Replaces a text that belongs to the caller: the old one is freed first, so a callback may set
// the same field twice without a leak. A null out means the caller does not want this text.
void set(char** out, const char* text) {
    if (out == nullptr)
        return;
    MemFree(out);
    *out = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// Borrowed from the action, without a reference of its own. A missing action and a node of another
// type both give null, which Lookup reports as invalid arguments.
GuiTreeDataO* dataOf(MedMgrDoActionO* action) {
    return action != nullptr && ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(action->node)
               : nullptr;
}

/* findRequest - the first queued request with the number, or null */
MedMgrRequestO* findRequest(const ObjIntegerO* number) {
    // The queue pointer may still be null, which counts as an empty queue. The request found is
    // returned without a new reference, so a caller that takes it out of the queue must hold one
    // itself.
    for (ListNodeO* n = goMedMgrRequestQueue != nullptr ? goMedMgrRequestQueue->first : nullptr; n != nullptr;
         n = n->next)
        if (MedMethodRequestHasId(number, n->item))
            return static_cast<MedMgrRequestO*>(n->item);
    return nullptr;
}

/* Lookup - the privilege, the node and the request of one action, or the text of the failure */
struct Lookup {
    // Null is the one sign of success: data, number and request are then all set. With a text
    // here, number and request may be null and must not be used.
    const char* failure = nullptr;
    GuiTreeDataO* data = nullptr;
    ObjIntegerO* number = nullptr;
    MedMgrRequestO* request = nullptr;

    Lookup(MsgMessageO* message, MedMgrDoActionO* action, const char* privilege, const char* denied,
           const char* invalid, const char* gone) {
        data = dataOf(action);
        // The privilege is tested before the arguments and the queue, so a user without it gets
        // the same denial whether or not the request exists.
        if (MedDevSvcCheckPrivilege(message, privilege) != 1) {
            failure = denied;
        } else if (data == nullptr || !ObjCheckType(data->object2, OBJ_INTEGER_MAGIC)) {
            failure = invalid;
        } else {
            // Still owned by the node in the action. Whoever needs the number after the message is
            // handled takes a reference, as the priority screen does for its callback record.
            number = static_cast<ObjIntegerO*>(data->object2);
            request = findRequest(number);
            if (request == nullptr)
                failure = gone;
        }
    }
};

/* replyNode - an update whose one root is the selected node's own data */
void replyNode(MsgMessageO* message, GuiTreeDataO* data) {
    hv::ScopedObject<PluginUpdateTreeO> update;
    if (!ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    update.p->action = 2;
    update.p->tree = TreeNewFromPool(MemGetDefaultPoolId());
    if (update.p->tree != nullptr) {
        // The data belongs to the action, so the push and the release below work on a reference
        // taken for them. Without it the release could free a node the action still points to.
        ObjIncRefCount(data);
        void* object = data;
        TreePushRootItem(&object, update.p->tree);
        ObjRelease(&object);
    }
    MedSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

// Gives 0 both for details that are not a media request and for a session id that yields no job.
// The node text treats 0 as no job and leaves that part out.
uint32_t jobOf(MedMgrRequestO* request) {
    auto* details = ObjCheckType(request->details, MEDMGR_MEDIA_REQUEST_MAGIC)
                        ? static_cast<MedMgrMediaRequestO*>(request->details)
                        : nullptr;
    uint32_t job = 0;
    if (details == nullptr || UniqueGetJobId(&details->sessionId, &job) != 1)
        return 0;
    return job;
}

// Brings a typed number into 0 to 100: -5 becomes 0, which is the background priority, and 250
// becomes 100.
int32_t clampPriority(int32_t priority) {
    return priority < 0 ? 0 : priority > 100 ? 100 : priority;
}

} // namespace

extern "C" {

// Takes untyped pointers because list items are passed in as they are; both types are checked
// before a field is read, so an item of another kind simply does not match.
int32_t MedMethodRequestHasId(const void* number, const void* request) {
    return ObjCheckType(number, OBJ_INTEGER_MAGIC) && ObjCheckType(request, MEDMGR_REQUEST_MAGIC) &&
                   static_cast<const MedMgrRequestO*>(request)->requestId ==
                       static_cast<const ObjIntegerO*>(number)->value
               ? 1
               : 0;
}

// Builds the node the later actions depend on. The result is a new object the caller must release,
// or null for a list item that is not a request or when memory runs out.
GuiTreeDataO* NewNodeFromMedReq(ListNodeO* node) {
    if (node == nullptr || !ObjCheckType(node->item, MEDMGR_REQUEST_MAGIC))
        return nullptr;
    auto* request = static_cast<MedMgrRequestO*>(node->item);
    char label[128], priority[128], text[1024];
    // Just restore and backup requests are asked for a job. Request 7 of another kind with
    // priority 0 gets the label "Request 7" and the priority text "Background".
    uint32_t job =
        request->kind == MEDMGR_RQ_RESTORE || request->kind == MEDMGR_RQ_BACKUP ? jobOf(request) : 0;
    if (job != 0)
        snprintf(label, sizeof label, L("Request %ld for job %ld", 2253), long(request->requestId),
                 long(job));
    else
        snprintf(label, sizeof label, L("Request %ld", 2254), long(request->requestId));
    if (request->priority == 0)
        snprintf(priority, sizeof priority, "%s", L("Background", 2255));
    else
        snprintf(priority, sizeof priority, "%ld", long(request->priority));
    snprintf(text, sizeof text, L("%s %s, Priority %s, Status %s", 2256),
             MedMethodRequestKindText(request->kind), label, priority,
             MedMethodRequestStatusText(request->status));
    GuiTreeDataO* data = nullptr;
    if (!ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    data->view.value = MEDQUEUE_TYPE_REQUEST;
    data->view.text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    data->server = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    // Carries the hold state beside the text. Hold and release set the same field by hand, because
    // they return the selected node instead of building a new one.
    data->integer = request->status == 11 ? 1 : 0;
    ObjIntegerO* number = nullptr;
    // If the number cannot be created the node is still listed, but an action on it ends in
    // "Invalid arguments", as Lookup finds no integer in object2.
    if (ObjCreate(&number, ObjIntegerO, OBJ_INTEGER_MAGIC, OBJ_INTEGER_FORMAT, MemGetDefaultPoolId())) {
        number->value = request->requestId;
        data->object2 = number;
    }
    return data;
}

void MedMethodDisplayMediaRequests(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr)
        return;
    hv::ScopedObject<PluginUpdateTreeO> update;
    if (!ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    update.p->tree = TreeNewFromPool(MemGetDefaultPoolId());
    ListO* path = action != nullptr && ObjCheckType(action->path, LIST_MAGIC)
                      ? static_cast<ListO*>(action->path)
                      : nullptr;
    // Requests are listed flat, without children. A path to a parent node is therefore answered
    // with action 0 and an empty tree.
    if (path != nullptr && path->first != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Path to node was present unexpectedly");
        update.p->action = 0;
    } else {
        update.p->action = 2;
        // The first node built becomes the root entry and the later ones are appended on its
        // level, which keeps the queue's order. If the first entry yields no node, the next one
        // that does takes this part.
        TreeNodeO* first = nullptr;
        for (ListNodeO* n = goMedMgrRequestQueue != nullptr ? goMedMgrRequestQueue->first : nullptr;
             n != nullptr && update.p->tree != nullptr; n = n->next) {
            void* object = NewNodeFromMedReq(n);
            if (object == nullptr)
                continue;
            TreeNodeO* added = first == nullptr ? TreePushRootItem(&object, update.p->tree)
                                                : TreePushItem(&object, first, TREE_LAST_OF_LEVEL);
            if (first == nullptr)
                first = added;
            ObjRelease(&object);
        }
    }
    ObjIntegerO* cookie = nullptr;
    if (ObjCreate(&cookie, ObjIntegerO, OBJ_INTEGER_MAGIC, OBJ_INTEGER_FORMAT, MemGetDefaultPoolId())) {
        // Sends the current queue cookie along with the list. The object is handed over to the
        // update without a release here, so the update's own release disposes of it.
        cookie->value = glMedMgrRequestCookie;
        update.p->node = cookie;
    }
    MedSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

void MedMethodDoActionRequestStatus(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr)
        return;
    const char* title = L("Media Request Status", 2207);
    Lookup found(message, action, "VIEW_MEDIA_REQUESTS", L("Permission denied", 2211),
                 L("Invalid arguments", 2210), L("Media request nolonger present", 2209));
    if (found.failure != nullptr) {
        MedMethodSendMessageScreen(message, title, found.failure, nullptr);
        return;
    }
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, title);
    // Returns the screen item holding the details; its id is needed below to attach the OK button
    // under it.
    int32_t details = MedMethodAddRequestDetails(screen.p, 0, found.request);
    place(screen.p, details, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    });
    int32_t ok = -1;
    if (PlgCreatePushButton(screen.p, &ok, 0, L("        OK        ", 2208))) {
        place(screen.p, ok, [details](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, details, 5);
            PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
        });
        // OK closes the screen on the operator's side, so no callback record is stored for it,
        // unlike the priority screen.
        PlgAddAction(screen.p, ok, ok, PLG_ACTION_CLOSE);
    }
    MedSendReply(message, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

void MedMethodDoActionHoldRequest(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr)
        return;
    const char* title = L("Put Media Request On Hold", 2231);
    Lookup found(message, action, "MANAGE_MEDIA_REQUESTS", L("Permission denied", 2230),
                 L("Invalid arguments", 2229), L("Media request no longer present", 2228));
    const char* failure = found.failure;
    if (failure == nullptr) {
        // Statuses 1 and 3 to 9 pass, the ones where the request waits. In Progress (2) and
        // Validating (10) count as active, 11 is held already, and a value such as 0 or 12 is
        // refused as unknown.
        int32_t status = found.request->status;
        if (status == 2 || status == 10)
            failure = L("Cannot put an active request on hold", 2225);
        else if (status == 11)
            failure = L("Media request already on hold", 2226);
        else if (status < 1 || status > 11)
            failure = L("Cannot put a media request in unknown state on hold ", 2227);
    }
    if (failure != nullptr) {
        MedMethodSendMessageScreen(message, title, failure, nullptr);
        return;
    }
    MedMgrRequestO* request = found.request;
    // The class marks the messages below as operator actions. It is global to the logging, so the
    // previous one must be put back before the function goes on.
    const char* previous = LogSetClass("GUI");
    char text[80];
    snprintf(text, sizeof text, L("User put media request %ld on hold", 2224), long(request->requestId));
    AudRaiseEventWithMsg("Request on hold", "Media", text);
    LogMessage(100353, LOG_INFORMATION, nullptr, "User put Media Request %ld on hold",
               long(request->requestId));
    LogSetClass(previous);
    // The former waiting status is not kept. A request held in status 6 comes back as 1 on
    // release, and its status is then worked out anew.
    request->status = 11;
    MedMgrRequestsChanged();
    MedMgrStatsRequestEvent(request, STATS_ON_HOLD);
    // Keeps the returned node in step with the new status, so that the operator's tree shows the
    // request as held.
    found.data->integer = 1;
    replyNode(message, found.data);
}

void MedMethodDoActionUnholdRequest(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr)
        return;
    const char* title = L("Take Media Request Off Hold", 2237);
    Lookup found(message, action, "MANAGE_MEDIA_REQUESTS", L("Permission denied", 2236),
                 L("Invalid arguments", 2235), L("Media request no longer present", 2234));
    const char* failure = found.failure;
    if (failure == nullptr && found.request->status != 11)
        failure = L("Request is not on hold", 2233);
    if (failure != nullptr) {
        MedMethodSendMessageScreen(message, title, failure, nullptr);
        return;
    }
    MedMgrRequestO* request = found.request;
    const char* previous = LogSetClass("GUI");
    char text[80];
    snprintf(text, sizeof text, L("User took media request %ld off hold", 2232), long(request->requestId));
    AudRaiseEventWithMsg("Request off hold", "Media", text);
    LogMessage(100354, LOG_INFORMATION, nullptr, "User took Media Request %ld off hold",
               long(request->requestId));
    LogSetClass(previous);
    // Must precede the state change below, so that whatever reacts to it already finds the request
    // queued and not on hold.
    request->status = 1;
    MedMgrRequestsChanged();
    found.data->integer = 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do a State Changed as a Media Request has come off hold");
    // Hold makes no such call. Here a request becomes eligible for service again, which may matter
    // although no drive or media has changed.
    MedMgrStateChange("Media request off hold");
    MedMgrStatsRequestEvent(request, STATS_OFF_HOLD);
    replyNode(message, found.data);
}

void MedMethodDoActionSetPriority(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr)
        return;
    const char* title = L("Set Request Priority", 2223);
    Lookup found(message, action, "MANAGE_MEDIA_REQUESTS", L("Permission denied", 2222),
                 L("Invalid arguments", 2221), L("Media request no longer present", 2220));
    const char* failure = found.failure;
    if (failure == nullptr && found.request->status == 2)
        failure = L("Cannot put an active request on hold", 2219);
    if (failure != nullptr) {
        MedMethodSendMessageScreen(message, title, failure, nullptr);
        return;
    }
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, L("Set Request Priority", 2215));
    int32_t rows = -1;
    PlgCreateRowColMgr(screen.p, &rows, 0, 2, 1);
    PlgAddUserTag(screen.p, rows, 1);
    place(screen.p, rows, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    });
    int32_t label = -1, input = -1;
    PlgCreateLabel(screen.p, &label, rows, L("Priority", 2216));
    // Starts from the request's present priority and offers the range 0 to 100. The tag is how the
    // callback finds this field in the answer, so both must use the same one.
    if (PlgCreateNumInputWithRange(screen.p, &input, rows, found.request->priority, 100, 0, 6))
        PlgAddUserTag(screen.p, input, MEDQUEUE_TAG_PRIORITY);
    struct Button {
        const char* text;
        int32_t locale, tag, side, position;
    } buttons[] = {{"OK", 2217, MEDMETHOD_TAG_OK, PLG_SIDE_LEFT, 5},
                   {"Cancel", 2218, MEDMETHOD_TAG_CANCEL, PLG_SIDE_RIGHT, 95}};
    // Both buttons send a callback, so Cancel reaches MedMethodSetPriorityCallback too; the tag
    // tells it which one was pressed.
    for (const Button& b : buttons) {
        int32_t id = -1;
        if (!PlgCreatePushButton(screen.p, &id, 0, L(b.text, b.locale)))
            continue;
        PlgAddUserTag(screen.p, id, b.tag);
        place(screen.p, id, [&b, rows](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows, 5);
            PlgSetPosition(at, b.side, PLG_ATTACH_PERCENT, b.position, 0, 0);
        });
        PlgAddAction(screen.p, id, id, PLG_ACTION_CALLBACK);
    }
    MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);

    /* The request is not locked: it may be served or leave the queue while the screen is open. */
    hv::ScopedObject<MedMgrCallbackO> record;
    if (!ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    record.p->callback = MedMethodSetPriorityCallback;
    // Fields of the record are filled in only after the reference was gained, since the record's
    // release will drop what it holds.
    if (message->source != nullptr && ObjIncRefCount(message->source) == 1)
        record.p->requester = message->source;
    // The number is stored, not the request, so the callback has to look the request up again and
    // can find out that it is gone.
    if (ObjIncRefCount(found.number) == 1)
        record.p->node = found.number;
    if (MedMethodAddCallback(record.p) != 1)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Screen not asked over a channel: no answer can come");
}

int32_t MedMethodSetPriorityCallback(MedMgrCallbackArgsT* c) {
    if (c == nullptr)
        return 1;
    set(c->title, L("Set Request Priority", 2212));
    // The one path that returns 0; the others, failures and Cancel included, return 1. The title
    // is set before this test, so it is present in both cases.
    if (c->changer != nullptr)
        return 0;
    if (c->message == nullptr)
        return 1;
    if (!ObjCheckType(c->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        set(c->text, L("Invalid message object", 2214));
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(c->message->body);
    // Compares the pressed item's id with the id of the item tagged OK. Whatever else was pressed
    // becomes 0 and leaves the priority as it was.
    int32_t tag =
        PlgGetScreenItemIdFromUserTag(answer, MEDMETHOD_TAG_OK) == answer->id ? MEDMETHOD_TAG_OK : 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set Request Priority UserTag %ld", long(tag));
    if (tag != MEDMETHOD_TAG_OK)
        return 1;
    MedMgrRequestO* request = findRequest(static_cast<ObjIntegerO*>(c->record->node));
    if (request == nullptr)
        return 1;
    const char* previous = LogSetClass("GUI");
    // Starts from the current priority, so the variable holds a sensible value before the answer's
    // field is read into it.
    int32_t priority = request->priority;
    PlgGetIntegerByUserTag(&priority, answer, MEDQUEUE_TAG_PRIORITY);
    priority = clampPriority(priority);
    char text[128];
    snprintf(text, sizeof text, L("Priority of media request %ld changed to %ld", 2213),
             long(request->requestId), long(priority));
    AudRaiseEventWithMsg("Media request change priority", "Media", text);
    LogMessage(100352, LOG_WARNING, nullptr, "User set media request %ld to priority %ld",
               long(request->requestId), long(priority));
    // Compares with the old priority, so it has to stand before the re-insertion. Smaller numbers
    // are served first: going from 30 to 10 is reported as an increase, from 30 to 50 as a
    // decrease.
    MedMgrStatsRequestEvent(request, priority < request->priority ? STATS_PRIORITY_UP : STATS_PRIORITY_DOWN);
    /* Out of the queue and in again where the new number puts it. */
    ObjIncRefCount(request);
    // The reference taken above keeps the request alive between leaving the queue and entering it
    // again, because the queue owns its entries.
    ListNodeO* queued = nullptr;
    if (ListFindNode(&queued, goMedMgrRequestQueue, request) == 1 && queued != nullptr)
        ListRemoveItem(queued);
    MedMgrInsertRequest(request, priority, 0);
    ObjRelease(&request);
    MedMgrRequestsChanged();
    LogSetClass(previous);
    return 1;
}

} // extern "C"
