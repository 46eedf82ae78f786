/*
 * NAME
 *      eventraise - the raise pass: notification scripts, informs and launches, and the
 *      tracking of events whose raiser asked to hear when all the work is done
 *
 * SYNOPSIS
 *      int32_t AudProcessRaisedEvent(const AudEventKeyT* key, ListO* messages,
 *                                    int32_t informWhenDone, void* context, MsgAddressO* originator);
 *      void    AudStartNotification(AudEventNotificationO* entry, const AudEventKeyT* event,
 *                                   ListO* messages, AudUserO* user, AudEventInProgressO* tracked);
 *      int32_t AudHandleRaiseEventRequest / AudHandleScriptExited / AudHandleProcessedEvent
 *      int32_t AudNotifyTaskReturnHandler / AudLaunchTaskReturnHandler
 *
 * DESCRIPTION
 *      One raise, in this order: the global notifications (the list is held in descending
 *      order, so its scan stops at the first entry the event sorts after), every user's
 *      notifications (each user's list is scanned to its end: the GUI stores it in its own
 *      order), the informs, the launches. A notification is a task of interface type 27 to
 *      the local "Notification Plugin"; a launch a task of interface type 26 with the
 *      AUD_EVENT_RAISED.
 *
 *      A tracked event (the raiser asked to be told) holds one processor per piece of work;
 *      a processor goes when its process acknowledges, its script reports its exit, its
 *      task is refused or its process dies. The raiser gets AUD_EVENT_PROCESSING_OVER_MSG
 *      once the pass is over and no processor is left. Processor ids count from 1000,
 *      tracked events from 0, both for the life of the process.
 *
 *      A script path that is absolute or has a ".." component is never handed to the
 *      plug-in.
 *
 * DIAGNOSTICS
 *      Traced under "AUDEVENT". A malformed raise is traced and dropped; nothing is
 *      answered to a raise.
 */
#include "eventraise.h"

#include <string.h>

#include <string>

#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

#include "eventinform.h"
#include "eventstats.h"
#include "notify.h"
#include "avputil.h"

HV_TRACE_MODULE("AUDEVENT")

namespace {

using avp::copy;

using hv::orNull;
using hv::PoolString;
using hv::ScopedObject;

constexpr int32_t kNotifyInterface = 27;
constexpr const char kNotifyService[] = "Notification Plugin";

ListO* gInProgress = nullptr;    /* LIST of AUD_EVENT_IN_PROGRESS */
int32_t gNextEventId = 0;        /* tracked events */
int32_t gNextProcessorId = 1000; /* processors */

int32_t noCase(const char* a, const char* b) {
    int32_t c = StrCompareNoCase(a != nullptr ? a : "", b != nullptr ? b : "");
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

/* addVar - a text variable, or the number 0 for a value that holds no string */
void addVar(ListO* env, const char* name, const char* text) {
    ScopedObject<NotEnvVarO> var;
    if (!ObjCreate(var.out(), NotEnvVarO, NOT_ENV_VAR_MAGIC, NOT_ENV_VAR_FORMAT, MemGetDefaultPoolId()))
        return;
    var.p->name = copy(name);
    if (text != nullptr)
        var.p->text = copy(text);
    else
        var.p->isNumber = 1;
    ListAddLastItem(env, var.p);
}

void addNumber(ListO* env, const char* name, int32_t value) {
    ScopedObject<NotEnvVarO> var;
    if (!ObjCreate(var.out(), NotEnvVarO, NOT_ENV_VAR_MAGIC, NOT_ENV_VAR_FORMAT, MemGetDefaultPoolId()))
        return;
    var.p->name = copy(name);
    var.p->number = value;
    var.p->isNumber = 1;
    ListAddLastItem(env, var.p);
}

/* firstText - the text of the first item of the kind in the messages list, or null */
const char* firstText(ListO* messages, uint32_t magic) {
    for (ListNodeO* node = messages != nullptr ? messages->first : nullptr; node != nullptr;
         node = node->next)
        if (ObjCheckType(node->item, magic))
            return static_cast<AudEventMsgO*>(node->item)->text != nullptr
                       ? static_cast<AudEventMsgO*>(node->item)->text
                       : "";
    return nullptr;
}

AudEventProcessorO* newProcessor(MsgAddressO* address) {
    AudEventProcessorO* processor = nullptr;
    if (!ObjCreate(&processor, AudEventProcessorO, AUD_EVENT_PROCESSOR_MAGIC, AUD_EVENT_PROCESSOR_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    processor->id = gNextProcessorId++;
    if (address != nullptr)
        MsgCreateAddress(&processor->address, MsgGetMachineName(address), MsgGetProcessId(address));
    return processor;
}

AudEventRaisedO* newRaised(const AudEventKeyT* key, ListO* messages, bool tracked) {
    AudEventRaisedO* raised = nullptr;
    if (!ObjCreate(&raised, AudEventRaisedO, AUD_EVENT_RAISED_MAGIC, AUD_EVENT_RAISED_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    raised->name = copy(key->name);
    raised->eventClass = copy(key->eventClass);
    if (messages != nullptr)
        ObjIncRefCount(messages);
    raised->objects = messages;
    raised->acknowledge = tracked ? 1 : 0;
    return raised;
}

/* registerTaskReturn - one handler registration for the task, its cookie held here */
void registerTaskReturn(int32_t taskId, AudEventProcessorO* processor, AudEventInProgressO* tracked,
                        MsgWaitHandlerT handler) {
    AudNotifyTaskCookieO* cookie = nullptr;
    if (!ObjCreate(&cookie, AudNotifyTaskCookieO, AUD_NOTIFY_TASK_COOKIE_MAGIC, AUD_NOTIFY_TASK_COOKIE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    cookie->taskId = taskId;
    if (processor != nullptr && tracked != nullptr) {
        ObjIncRefCount(processor);
        cookie->processor = processor;
        ObjIncRefCount(tracked);
        cookie->event = tracked;
    }
    if (!MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, handler, cookie))
        ObjRelease(&cookie);
}

bool stillTracked(AudEventInProgressO* event) {
    for (ListNodeO* node = gInProgress != nullptr ? gInProgress->first : nullptr; node != nullptr;
         node = node->next)
        if (node->item == event)
            return true;
    return false;
}

/* processingOver - the raiser told, the event out of the list */
void processingOver(AudEventInProgressO* event) {
    ModuleTrace(70, 0, TRACE_NORMAL, "Informing originator of event in progress id '%lu'",
                static_cast<unsigned long>(event->id));
    ScopedObject<AudEventProcessingOverO> over;
    if (ObjCreate(over.out(), AudEventProcessingOverO, AUD_EVENT_PROCESSING_OVER_MAGIC,
                  AUD_EVENT_PROCESSING_OVER_FORMAT, MemGetDefaultPoolId())) {
        if (event->context != nullptr)
            ObjIncRefCount(event->context);
        over.p->context = event->context;
        if (event->originator != nullptr)
            MsgSendObject(event->originator, AUD_EVENT_PROCESSING_OVER_MSG, over.p);
    }
    for (ListNodeO* node = gInProgress != nullptr ? gInProgress->first : nullptr; node != nullptr;
         node = node->next)
        if (static_cast<AudEventInProgressO*>(node->item)->id == event->id) {
            ModuleTrace(71, 0, TRACE_NORMAL, "Removing EIP '%lu' from global list",
                        static_cast<unsigned long>(event->id));
            ListRemoveItem(node);
            break;
        }
}

/* removeProcessor - the first processor of the id out of the event; the event may finish */
void removeProcessor(AudEventInProgressO* event, int32_t processorId) {
    ModuleTrace(72, 0, TRACE_NORMAL, "Removing event processor from in progress event");
    for (ListNodeO* node = event->processors->first; node != nullptr; node = node->next)
        if (static_cast<AudEventProcessorO*>(node->item)->id == processorId) {
            ModuleTrace(73, 0, TRACE_NORMAL, "Found item... removing");
            ListRemoveItem(node);
            break;
        }
    ModuleTrace(74, 0, TRACE_NORMAL, "Now have '%ld' processors", long(event->processors->count));
    ModuleTrace(75, 0, TRACE_NORMAL, "Internal auditor processing complete = '%s'",
                event->complete ? "TRUE" : "FALSE");
    if (event->processors->count == 0 && event->complete) {
        ModuleTrace(76, 0, TRACE_NORMAL, "All event processing complete");
        ScopedObject<AudEventInProgressO> keep(event);
        ObjIncRefCount(event);
        processingOver(event);
    }
}

/* processorDone - the processor of the id, wherever it is tracked */
void processorDone(int32_t processorId) {
    for (ListNodeO* node = gInProgress != nullptr ? gInProgress->first : nullptr; node != nullptr;
         node = node->next) {
        auto* event = static_cast<AudEventInProgressO*>(node->item);
        for (ListNodeO* p = event->processors->first; p != nullptr; p = p->next)
            if (static_cast<AudEventProcessorO*>(p->item)->id == processorId) {
                ModuleTrace(77, 0, TRACE_NORMAL, "Match!");
                removeProcessor(event, processorId);
                return;
            }
    }
    ModuleTrace(78, 0, TRACE_NORMAL, "No event in progress holds processor '%ld'", long(processorId));
}

/* taskReturn - the shared body of the two task-return handlers */
int32_t taskReturn(MsgMessageO* message, void* cookieObject, MsgWaitHandlerT self, const char* munged,
                   const char* badReturn, const char* received) {
    auto* cookie = static_cast<AudNotifyTaskCookieO*>(cookieObject);
    if (!ObjCheckType(cookie, AUD_NOTIFY_TASK_COOKIE_MAGIC)) {
        ModuleTrace(79, 0, TRACE_ALWAYS, "%s", munged);
        return eMsgWaitResultNotHandled;
    }
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        ModuleTrace(80, 0, TRACE_ALWAYS, "%s", badReturn);
        return eMsgWaitResultNotHandled;
    }
    if (answer->taskId != cookie->taskId) {
        ModuleTrace(81, 0, TRACE_VERBOSE, "Notify task return handler not handling msg with id %ld. Want %ld",
                    long(answer->taskId), long(cookie->taskId));
        return eMsgWaitResultNotHandled;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    ModuleTrace(82, 0, TRACE_NORMAL, received, long(answer->taskId), answer->success ? "TRUE" : "FALSE");
#pragma GCC diagnostic pop
    AudEventProcessorO* processor = cookie->processor;
    AudEventInProgressO* event = cookie->event;
    if (!answer->success) {
        ModuleTrace(83, 0, TRACE_ALWAYS, "Failed to give task!");
        if (processor != nullptr && event != nullptr && stillTracked(event)) {
            ModuleTrace(84, 0, TRACE_NORMAL, "Removing EventProcessor item");
            removeProcessor(event, processor->id);
        }
    } else if (processor != nullptr && event != nullptr && ObjCheckType(answer->started, MSG_ADDRESS_MAGIC)) {
        ObjRelease(&processor->address);
        MsgCreateAddress(&processor->address, MsgGetMachineName(answer->started),
                         MsgGetProcessId(answer->started));
    }
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, self, cookie);
    ObjRelease(&cookie);
    return eMsgWaitResultHandled;
}

void scanNotifications(ListO* list, const AudEventKeyT* key, ListO* messages, AudUserO* user,
                       AudEventInProgressO* tracked, bool stopEarly) {
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        auto* entry = static_cast<AudEventNotificationO*>(node->item);
        if (!ObjCheckType(entry, AUD_EVENT_NOTIFICATION_MAGIC))
            continue;
        int32_t c = noCase(key->eventClass, entry->eventClass);
        if (c == 0)
            c = noCase(key->name, entry->name);
        if (c == 0)
            AudStartNotification(entry, key, messages, user, tracked);
        else if (c > 0 && stopEarly)
            return;
    }
}

} // namespace

extern "C" {

int32_t AudRaiseInit(void) {
    ObjRelease(&gInProgress);
    gInProgress = ListNewFromPool(AUD_EVENT_IN_PROGRESS_MAGIC, MemGetDefaultPoolId());
    return gInProgress != nullptr &&
                   MsgWaitAddHandler(NOT_SCRIPT_EXITED_MSG, AudHandleScriptExited, nullptr) &&
                   MsgWaitAddHandler(AUD_PROCESSED_EVENT_MSG, AudHandleProcessedEvent, nullptr)
               ? 1
               : 0;
}

void AudRaiseCleanup(void) {
    MsgWaitRemoveHandler(NOT_SCRIPT_EXITED_MSG, AudHandleScriptExited, nullptr);
    MsgWaitRemoveHandler(AUD_PROCESSED_EVENT_MSG, AudHandleProcessedEvent, nullptr);
    ObjRelease(&gInProgress);
}

int32_t AudEventsInProgress(void) {
    return gInProgress != nullptr ? gInProgress->count : 0;
}

/* AudNotificationScriptIsSafe - relative, and no component is ".." */
int32_t AudNotificationScriptIsSafe(const char* script) {
    if (script == nullptr || script[0] == '\0' || script[0] == '/' || script[0] == '\\')
        return 0;
    std::string path(script);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return 0;
        start = end + 1;
    }
    return 1;
}

/* AudBuildNotificationEnv - the variables of the table, then the entry's own */
ListO* AudBuildNotificationEnv(AudEventNotificationO* entry, const AudEventKeyT* event, ListO* messages,
                               AudUserO* user) {
    ListO* env = ListNewFromPool(NOT_ENV_VAR_MAGIC, MemGetDefaultPoolId());
    if (env == nullptr)
        return nullptr;
    PoolString home;
    if (PathGetHomeDir(&home.p) && home.p != nullptr)
        addVar(env, "HVHOME", home.p);
    if (user != nullptr) {
        addVar(env, "HVUSER", user->account);
        addNumber(env, "HVUID", user->uid);
        const struct {
            const char* name;
            const char* value;
        } fields[] = {{"HVREALNAME", user->realName},
                      {"HVEMAIL1", user->email1},
                      {"HVEMAIL2", user->email2},
                      {"HVEMAIL3", user->email3},
                      {"HVTELEPHONE", user->telephone},
                      {"HVCELLULAR", user->cellular},
                      {"HVFAX", user->fax},
                      {"HVPAGER", user->pager},
                      {"HVWORKSTATION", user->workstation},
                      {"HVDESCRIPTION", user->description},
                      {"HVLOCATION", user->location}};
        for (const auto& f : fields)
            addVar(env, f.name, f.value);
    } else {
        PoolString operatorMail;
        CfgGetString(&operatorMail.p, "mail.cfg", "Global Notification", "Operator Email Address", nullptr);
        if (operatorMail.p != nullptr)
            addVar(env, "HVEMAIL1", operatorMail.p);
    }
    addVar(env, "HVEVENTNAME", orNull(event->name));
    addVar(env, "HVEVENTCLASS", orNull(event->eventClass));
    if (const char* text = firstText(messages, AUD_EVENT_MSG_MAGIC))
        addVar(env, "HVEVENTMSG", text);
    if (const char* path = firstText(messages, AUD_EVENT_FILE_MAGIC))
        addVar(env, "HVEVENTFILE", path);
    auto* own = static_cast<ListO*>(entry != nullptr ? entry->methodData : nullptr);
    if (ObjCheckType(own, LIST_MAGIC))
        for (ListNodeO* node = own->first; node != nullptr; node = node->next)
            if (ObjCheckType(node->item, NOT_ENV_VAR_MAGIC))
                ListAddLastItem(env, node->item);
    return env;
}

/* AudStartNotification - one script task to the notification plug-in */
void AudStartNotification(AudEventNotificationO* entry, const AudEventKeyT* event, ListO* messages,
                          AudUserO* user, AudEventInProgressO* tracked) {
    auto* method = static_cast<NotMethodInfoO*>(entry->method);
    const char* script = ObjCheckType(method, NOT_METHOD_INFO_MAGIC) ? method->method : nullptr;
    if (!AudNotificationScriptIsSafe(script)) {
        ModuleTrace(85, 0, TRACE_ALWAYS, "Refusing to run notification script '%s'", orNull(script));
        return;
    }
    ScopedObject<NotNotificationO> task;
    if (!ObjCreate(task.out(), NotNotificationO, NOT_NOTIFICATION_MAGIC, NOT_NOTIFICATION_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    task.p->environment = AudBuildNotificationEnv(entry, event, messages, user);
    ModuleTrace(86, 0, TRACE_NORMAL, "Going to run script '%s'", script);
    task.p->script = copy(script);
    if (messages != nullptr)
        ObjIncRefCount(messages);
    task.p->messages = messages;
    ScopedObject<AudEventProcessorO> processor;
    if (tracked != nullptr) {
        processor.p = newProcessor(nullptr);
        if (processor.p == nullptr)
            return;
        task.p->acknowledge = 1;
        task.p->processorId = processor.p->id;
    }
    ScopedObject<ProcAddressO> plugin;
    int32_t taskId = 0;
    if (!ProcCreateAddress(plugin.out(), SysLocalMachineName(), kNotifyService, kNotifyInterface) ||
        !ProcGiveServiceATaskWithID(&taskId, plugin.p, nullptr, nullptr, 0, task.p)) {
        ModuleTrace(87, 0, TRACE_ALWAYS, "Task failed, destroying event processor");
        return;
    }
    if (tracked != nullptr)
        ListAddLastItem(tracked->processors, processor.p);
    registerTaskReturn(taskId, processor.p, tracked, AudNotifyTaskReturnHandler);
}

/* AudProcessRaisedEvent - the whole raise pass of one event */
int32_t AudProcessRaisedEvent(const AudEventKeyT* key, ListO* messages, int32_t informWhenDone, void* context,
                              MsgAddressO* originator) {
    if (key == nullptr)
        return 0;
    ScopedObject<AudEventInProgressO> tracked;
    if (informWhenDone == 1) {
        ModuleTrace(88, 0, TRACE_NORMAL, "Originator wants to be informed when event processing completes");
        if (ObjCreate(tracked.out(), AudEventInProgressO, AUD_EVENT_IN_PROGRESS_MAGIC,
                      AUD_EVENT_IN_PROGRESS_FORMAT, MemGetDefaultPoolId())) {
            tracked.p->id = gNextEventId++;
            if (originator != nullptr)
                MsgCreateAddress(&tracked.p->originator, MsgGetMachineName(originator),
                                 MsgGetProcessId(originator));
            if (context != nullptr)
                ObjIncRefCount(context);
            tracked.p->context = context;
            tracked.p->processors = ListNewFromPool(AUD_EVENT_PROCESSOR_MAGIC, MemGetDefaultPoolId());
            ModuleTrace(89, 0, TRACE_NORMAL, "Adding EventInProgress ID '%lu'",
                        static_cast<unsigned long>(tracked.p->id));
            ListAddLastItem(gInProgress, tracked.p);
        }
    }
    ModuleTrace(90, 0, TRACE_NORMAL, "Doing global notification");
    scanNotifications(AudGlobalNotifications(), key, messages, nullptr, tracked.p, true);
    ModuleTrace(91, 0, TRACE_NORMAL, "Doing user notification...");
    AudForEachUser([&](AudUserO* user) {
        auto* list = ObjCheckType(user->notifications, LIST_MAGIC) ? static_cast<ListO*>(user->notifications)
                                                                   : nullptr;
        ModuleTrace(92, 0, TRACE_VERBOSE,
                    "Checking user '%s' for event notifies. User has %ld event notifications.",
                    orNull(user->account), long(list != nullptr ? list->count : 0));
        scanNotifications(list, key, messages, user, tracked.p, false);
    });
    ModuleTrace(93, 0, TRACE_NORMAL, "Doing stats notification...");
    AudTellStatsMgr(key, messages);

    bool found = false;
    if (AudInformOnEventO* informs = AudFindInform(key)) {
        found = true;
        ScopedObject<AudEventRaisedO> raised(newRaised(key, messages, tracked.p != nullptr));
        ModuleTrace(94, 0, TRACE_NORMAL, "Will inform '%ld' processes for event  type '%s'",
                    long(informs->entries->count), orNull(key->name));
        for (ListNodeO* node = informs->entries->first; raised.p != nullptr && node != nullptr;
             node = node->next) {
            auto* address = static_cast<MsgAddressO*>(node->item);
            ModuleTrace(95, 0, TRACE_NORMAL, "Informing process...");
            if (tracked.p != nullptr) {
                ScopedObject<AudEventProcessorO> processor(newProcessor(address));
                if (processor.p != nullptr) {
                    raised.p->eventId = processor.p->id;
                    ModuleTrace(96, 0, TRACE_NORMAL, "Adding new processor '%ld' to EIP",
                                long(processor.p->id));
                    ListAddLastItem(tracked.p->processors, processor.p);
                }
            }
            MsgSendObject(address, AUD_EVENT_RAISED_MSG, raised.p);
        }
    }
    if (AudInformOnEventO* launches = AudFindLaunch(key)) {
        found = true;
        ScopedObject<AudEventRaisedO> raised(newRaised(key, messages, tracked.p != nullptr));
        ModuleTrace(97, 0, TRACE_NORMAL, "Will launch '%ld' processes for event  type '%s'",
                    long(launches->entries->count), orNull(key->name));
        for (ListNodeO* node = launches->entries->first; raised.p != nullptr && node != nullptr;
             node = node->next) {
            auto* program = static_cast<ProcAddressO*>(node->item);
            if (!ObjCheckType(program, PROC_ADDRESS_MAGIC))
                continue;
            ScopedObject<AudEventProcessorO> processor;
            if (tracked.p != nullptr) {
                processor.p = newProcessor(nullptr);
                if (processor.p == nullptr)
                    continue;
                raised.p->eventId = processor.p->id;
                ModuleTrace(98, 0, TRACE_NORMAL, "Created new processor '%ld' for EIP",
                            long(processor.p->id));
            }
            ModuleTrace(99, 0, TRACE_NORMAL, "Launching process '%s':'%s'", orNull(program->machineName),
                        orNull(program->serviceName));
            int32_t taskId = 0;
            if (!ProcGiveServiceATaskWithID(&taskId, program, nullptr, nullptr, 0, raised.p)) {
                ModuleTrace(100, 0, TRACE_ALWAYS, "Failed to launch process '%s':'%s'",
                            orNull(program->machineName), orNull(program->serviceName));
                continue;
            }
            if (tracked.p != nullptr)
                ListAddLastItem(tracked.p->processors, processor.p);
            registerTaskReturn(taskId, processor.p, tracked.p, AudLaunchTaskReturnHandler);
        }
    }
    if (tracked.p != nullptr) {
        tracked.p->complete = 1;
        if (tracked.p->processors->count == 0) {
            ModuleTrace(101, 0, TRACE_NORMAL, "Wow, all event processors are already done");
            processingOver(tracked.p);
        }
    }
    return found ? 1 : 0;
}

/* AudEventProcessorsDied - every processor whose process is the dead one */
void AudEventProcessorsDied(MsgAddressO* dead) {
    bool again = true;
    /* A removal may finish an event and take it (and its node) out of the list: start over
     * after each, without stepping on from the node. */
    while (again && gInProgress != nullptr) {
        again = false;
        for (ListNodeO* node = gInProgress->first; node != nullptr; node = again ? nullptr : node->next) {
            auto* event = static_cast<AudEventInProgressO*>(node->item);
            for (ListNodeO* p = event->processors->first; p != nullptr; p = p->next) {
                auto* processor = static_cast<AudEventProcessorO*>(p->item);
                if (processor->address != nullptr && MsgAddressEqual(processor->address, dead)) {
                    ModuleTrace(102, 0, TRACE_NORMAL, "Event processor '%lu' has died",
                                static_cast<unsigned long>(processor->id));
                    ScopedObject<AudEventInProgressO> keep(event);
                    ObjIncRefCount(event);
                    removeProcessor(event, processor->id);
                    again = true;
                    break;
                }
            }
        }
    }
}

/* AudHandleRaiseEventRequest - AUD_RAISE_EVENT_REQUEST_MSG (4045); never answered */
int32_t AudHandleRaiseEventRequest(MsgMessageO* message, void*) {
    auto* request = static_cast<AudRaiseEventRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_RAISE_EVENT_REQUEST_MAGIC)) {
        ModuleTrace(103, 0, TRACE_ALWAYS, "Got munged AUD_RAISE_EVENT request");
        return eMsgWaitResultHandled;
    }
    ScopedObject<MsgAddressO> sender;
    MsgGetSender(sender.out(), message);
    ModuleTrace(104, 0, TRACE_NORMAL, "Will raise event '%s'", orNull(request->name));
    AudEventKeyT key{request->eventClass, request->name};
    ListO* messages =
        ObjCheckType(request->attached, LIST_MAGIC) ? static_cast<ListO*>(request->attached) : nullptr;
    AudProcessRaisedEvent(&key, messages, request->flag, request->context,
                          sender.p != nullptr ? sender.p : message->source);
    return eMsgWaitResultHandled;
}

/* AudHandleScriptExited - NOT_SCRIPT_EXITED_MSG (3402) */
int32_t AudHandleScriptExited(MsgMessageO* message, void*) {
    auto* exited = static_cast<NotScriptExitedO*>(message->body);
    if (!ObjCheckType(exited, NOT_SCRIPT_EXITED_MAGIC)) {
        ModuleTrace(105, 0, TRACE_ALWAYS, "Got malformed NOT_SCRIPT_EXITED message");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(106, 0, TRACE_NORMAL, "Script that completed was processor id '%ld'",
                long(exited->processorId));
    processorDone(exited->processorId);
    return eMsgWaitResultHandled;
}

/* AudHandleProcessedEvent - AUD_PROCESSED_EVENT_MSG (4068) */
int32_t AudHandleProcessedEvent(MsgMessageO* message, void*) {
    auto* processed = static_cast<AudProcessedEventO*>(message->body);
    if (!ObjCheckType(processed, AUD_PROCESSED_EVENT_MAGIC)) {
        ModuleTrace(107, 0, TRACE_ALWAYS, "Got malformed AUD_PROCESSED_EVENT message");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(108, 0, TRACE_NORMAL, "Event processor which completed was id '%lu'",
                static_cast<unsigned long>(processed->eventId));
    processorDone(processed->eventId);
    return eMsgWaitResultHandled;
}

int32_t AudNotifyTaskReturnHandler(MsgMessageO* message, void* cookie) {
    return taskReturn(message, cookie, AudNotifyTaskReturnHandler,
                      "AudNotifyTaskReturnHandler() - munged context object",
                      "AudNotifyTaskReturnHandler() - bad task return object",
                      "Receievd task return msg for notify script id %ld. Success = '%s'");
}

int32_t AudLaunchTaskReturnHandler(MsgMessageO* message, void* cookie) {
    return taskReturn(message, cookie, AudLaunchTaskReturnHandler,
                      "AudLaunchTaskReturnHandler() - munged context object",
                      "AudLaunchTaskReturnHandler() - bad task return object",
                      "Receievd task return msg for launch-on-event task id %ld. Success = '%s'");
}

} /* extern "C" */
